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
#   OUT           the folder the run writes into, and the game's working folder: trace.txt,
#                 game.log, server/scores.db, report.html, report.txt and the pictures
#                 NAME.png, each written anew
#   INPUT_SCRIPT  the timed key and mouse events (tests/e2e/scored_run.txt by default)
#   MAX_FRAMES    the frame the run ends at (3620 by default, past the scored run's end)
#   PASS:NAME     a picture of the first frame shown from pass PASS on (by default the scored
#                 run's title, scope, shot, replay, bullet camera, "MEAT" screen and score
#                 sheet, and the briefing read to its end in a short run of its own)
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
briefing=0
if [ ${#pictures[@]} -eq 0 ]; then
    pictures=(30:title 195:scope 204:shot 2112:replay 2152:bullet_camera 2308:meat 2610:score_sheet)
    # The briefing is read to its end in a run of its own (the scored run goes on at once): its
    # fifth line is whole 14.5 s after it opens (frame 78), before it fades out at 19 s.
    briefing=1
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
rm -f "$out"/*.png "$out/report.html" "$out/report.txt" "$out/trace.txt" "$out/game.log" \
    "$out/briefing_game.log" "$out/briefing_input.txt"

# The score server on a free loopback port, with a database of this run's own.
bash "$top/tests/e2e/score_server_fixture.sh" start "$server" "$top/tools/score_server/reference.txt" \
    "$out/server" > /dev/null
trap 'bash "$top/tests/e2e/score_server_fixture.sh" stop "$out/server"' EXIT
url=$(cat "$out/server/url.txt")

# The game reads its settings from a registry file of the run's own, copied from the content's
# (the first load and the measurement done), so that the run goes straight to the level.
export TOLVANE_REGISTRY_FILE="$out/registry.dat"
cp "$root/registry.dat" "$TOLVANE_REGISTRY_FILE"

args=(--root "$root" -openGL --frame-ms 33 --random-start 7 --input-script "$input"
    --max-frames "$frames" --score-server "$url" --trace "$out/trace.txt")
for p in "${pictures[@]}"; do
    args+=(--screenshot "${p%%:*}:$out/${p#*:}.png")
done
# The game runs in the output folder: what it writes into its working folder (its debug log
# MOTHER.TXT among them) stays with the run, never in the folder this was started from. Every
# path it is given is absolute.
play() { # LOG, then the game's arguments
    local log=$1 status=0
    shift
    (cd "$out" && SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} bash "$top/tests/support/own_display.sh" \
        "$game" "$@") > "$log" 2>&1 || status=$?
    # The frame limit ends a scripted run that does not quit by itself (exit code 3).
    if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then
        echo "play_scored_run.sh: the game failed (exit code $status):" >&2
        tail -n 20 "$log" >&2
        exit 1
    fi
}
if [ "$briefing" = 1 ]; then
    # The script's events up to the briefing (those met before state 13), then the picture.
    awk '/# *13\./ { exit } { print }' "$input" > "$out/briefing_input.txt"
    play "$out/briefing_game.log" --root "$root" -openGL --frame-ms 33 --random-start 7 \
        --input-script "$out/briefing_input.txt" --max-frames 561 --score-server "$url" \
        --screenshot "560:$out/briefing.png"
    cp "$root/registry.dat" "$TOLVANE_REGISTRY_FILE"
fi
play "$out/game.log" "${args[@]}"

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
[ -f "$out/briefing.png" ] && written+=(briefing.png)
for p in "${pictures[@]}"; do
    [ -f "$out/${p#*:}.png" ] && written+=("${p#*:}.png")
done
echo "Pictures of the screens in $(rel "$out"): ${written[*]:-none}"
echo "To play it yourself on a display: DISPLAY=:0 bash scripts/run.sh"
