#!/usr/bin/env bash
# The run and benchmark scripts tell and play what the game does: the benchmark's screen
# scaling moves the pointer on the screens and leaves the rifle's turns alone, so that it plays
# the scored run's shots; the run command's line of controls says what I does as the README
# does.
# Usage: run_scripts_check.sh SOURCE_DIR
set -uo pipefail
src=$1
fail=0
check() { # what, expected, actual
    if [ "$2" != "$3" ]; then
        printf 'FAILED: %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
        fail=1
    fi
}

# One event of each kind, scaled for 640 x 480 (0.625): "input" -> "expected".
cases=(
    "70 move -2000 -2000      # 2.3|70 move -1250 -1250 # 2.3"
    "71 move 512 320         # 2.3|71 move 320 200 # 2.3"
    "160 move 722 0          # 3.8|160 move 722 0          # 3.8"
    "480 move -2738 210      # 3.8|480 move -2738 210      # 3.8"
    "2071 move 737 728       # 6.11|2071 move 460 455 # 6.11"
    "2621 move 330 710       # 9.3|2621 move 206 443 # 9.3"
    "200 button 0 down       # 3.8|200 button 0 down       # 3.8"
    "120 key PC_RETURN down  # 13.0|120 key PC_RETURN down  # 13.0"
    "# 3.8 a note|# 3.8 a note"
)
for c in "${cases[@]}"; do
    actual=$(printf '%s\n' "${c%%|*}" | awk -v scale=0.625 -f "$src/scripts/scale_run_script.awk")
    check "scaled: ${c%%|*}" "${c#*|}" "$actual"
done

# The scored run itself: its aiming moves (state 3) come out as they went in, its other moves
# scaled, and nothing else changed.
scaled=$(awk -v scale=0.625 -f "$src/scripts/scale_run_script.awk" "$src/tests/e2e/scored_run.txt")
check "the aiming moves kept" "$(grep -E '^[0-9]+ move .*# 3\.' "$src/tests/e2e/scored_run.txt")" \
    "$(grep -E '^[0-9]+ move .*# 3\.' <<<"$scaled")"
check "the other lines kept" "$(grep -vE '^[0-9]+ move ' "$src/tests/e2e/scored_run.txt")" \
    "$(grep -vE '^[0-9]+ move ' <<<"$scaled")"
check "the benchmark plays the scaled scored run" 1 \
    "$(grep -c 'scale_run_script.awk tests/e2e/scored_run.txt' "$src/scripts/bench_run.sh")"

# I ends a practice run; a scored run plays to its end.
check "the README on I" 1 "$(tr '\n' ' ' < "$src/README.md" | grep -c 'I ends a practice run (a scored run plays the event to its end)')"
check "run.sh on I" 1 "$(grep -c 'I: end a practice run (a scored run plays to its end)' "$src/scripts/run.sh")"
check "run.sh does not end every run with I" 0 "$(grep -c 'I: end the run' "$src/scripts/run.sh")"
exit $fail
