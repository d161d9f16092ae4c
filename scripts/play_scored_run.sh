#!/usr/bin/env bash
# Plays a scripted run of the game without a display and tells what came of it: the game runs
# on a virtual X server of its own (Xvfb) on a virtual clock, against a score server started for
# the run with a fresh database, takes pictures of its screens, and mails its forensic report.
# At the end it prints the judged score, the casualties' states, where the report and the
# pictures were written, and how to play the game on a display.
#
# Usage: scripts/play_scored_run.sh BUILD OUT [INPUT_SCRIPT MAX_FRAMES [PASS:NAME ...]]
#   BUILD         a build folder holding tolvane, tools/score_server/score_server and
#                 sample_data
#   OUT           the folder the run writes into: trace.txt, game.log, server/scores.db,
#                 report.html, report.txt and the pictures NAME.png, each written anew
#   INPUT_SCRIPT  the timed key and mouse events (tests/e2e/scored_run.txt by default)
#   MAX_FRAMES    the frame the run ends at (3620 by default, past the scored run's end)
#   PASS:NAME     a picture of the first frame shown from pass PASS on (by default the scored
#                 run's title, briefing, scope, shot, replay, bullet camera, "MEAT" screen and
#                 score sheet, the run holding the briefing until it is read)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"

if [ $# -lt 2 ]; then
    sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
fi
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
input=$(realpath "${3:-$top/tests/e2e/scored_run.txt}")
frames=${4:-3620}
shift $(($# < 4 ? $# : 4))
pictures=("$@")
played=$input
if [ ${#pictures[@]} -eq 0 ]; then
    # The run command's own run: the player reads the briefing to its end (it opens at frame 78
    # and its fifth line is whole 14.5 s later), so every event from ACCEPT on it (the first
    # event met in state 13) comes 460 frames later, and so do the pictures after it.
    hold=460
    pictures=(30:title 560:briefing 655:scope 664:shot 2572:replay 2612:bullet_camera
        2768:meat 3070:score_sheet)
    frames=$((frames + hold))
    played="$out/input_script.txt"
    awk -v hold="$hold" '/^[0-9]+ .*# *13\./ { late = hold }
        /^[0-9]+ / { n = $1 + late; sub(/^[0-9]+/, n) } { print }' "$input" > "$played"
fi

game="$build/tolvane"
server="$build/tools/score_server/score_server"
root="$build/sample_data"
for f in "$game" "$server" "$root/SAMPLE_DATA.TXT"; do
    if [ ! -e "$f" ]; then
        echo "play_scored_run.sh: $f is missing: build first" >&2
        exit 1
    fi
done

# What an earlier run left is written anew (a database of played runs beside it is kept).
rm -rf "$out/server"
rm -f "$out"/*.png "$out/report.html" "$out/report.txt" "$out/trace.txt" "$out/game.log"

# The score server on a free loopback port, with a database of this run's own.
bash "$top/tests/e2e/score_server_fixture.sh" start "$server" "$top/tools/score_server/reference.txt" \
    "$out/server" > /dev/null
trap 'bash "$top/tests/e2e/score_server_fixture.sh" stop "$out/server"' EXIT
url=$(cat "$out/server/url.txt")

# The game reads its settings from a registry file of the run's own, copied from the content's
# (the first load and the measurement done), so that the run goes straight to the level.
export TOLVANE_REGISTRY_FILE="$out/registry.dat"
cp "$root/registry.dat" "$TOLVANE_REGISTRY_FILE"

args=(--root "$root" -openGL --frame-ms 33 --random-start 7 --input-script "$played"
    --max-frames "$frames" --score-server "$url" --trace "$out/trace.txt")
for p in "${pictures[@]}"; do
    args+=(--screenshot "${p%%:*}:$out/${p#*:}.png")
done
status=0
SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} bash "$top/tests/support/own_display.sh" \
    "$game" "${args[@]}" > "$out/game.log" 2>&1 || status=$?
# The frame limit ends a scripted run that does not quit by itself (exit code 3).
if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then
    echo "play_scored_run.sh: the game failed (exit code $status):" >&2
    tail -n 20 "$out/game.log" >&2
    exit 1
fi

# What the server judged and the report it was mailed, read back from its database.
db="$out/server/scores.db"
judged=$(sqlite3 "$db" "SELECT rating || ' of ' || possible || ' points (a ' || cmd || ' run)' FROM runs ORDER BY id DESC LIMIT 1")
sqlite3 "$db" "SELECT body_html FROM mails ORDER BY id DESC LIMIT 1" > "$out/report.html"
sqlite3 "$db" "SELECT body_text FROM mails ORDER BY id DESC LIMIT 1" > "$out/report.txt"

# The casualties' last states, from the trace ("pass N casualty SLOT state S").
names=("the Target" "the Consort" "the Minister" "the Minister's Wife")
states=("unhurt" "wounded" "dead" "killed in the crash")
casualties=""
for slot in 0 1 2 3; do
    state=$(sed -n "s/^pass [0-9]* casualty $slot state \([0-9]*\)$/\1/p" "$out/trace.txt" | tail -n 1)
    state=${state:-0}
    casualties+="${casualties:+, }${names[$slot]} ${states[$state]:-in state $state}"
done
shots=$(grep -c '^pass [0-9]* shot [0-9]* fired' "$out/trace.txt" || true)

rel() { realpath --relative-to="$PWD" "$1"; }
[ "$shots" = 1 ] && fired="1 shot fired" || fired="$shots shots fired"
echo "Tolvane played $(rel "$input") without a display: $fired."
if [ -n "$judged" ]; then
    echo "Score judged by the score server: $judged."
else
    echo "Score: none (the run was not judged)."
fi
echo "Casualties: $casualties."
if [ -s "$out/report.html" ]; then
    echo "Forensic report: $(rel "$out/report.html") (as text: $(rel "$out/report.txt"))"
else
    echo "Forensic report: none was mailed."
fi
written=()
for p in "${pictures[@]}"; do
    [ -f "$out/${p#*:}.png" ] && written+=("${p#*:}.png")
done
echo "Pictures of the screens in $(rel "$out"): ${written[*]:-none}"
echo "To play it yourself on a display: DISPLAY=:0 bash scripts/run.sh"
