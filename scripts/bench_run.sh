#!/usr/bin/env bash
# Plays the end-to-end scored run (tests/e2e/scored_run.txt) as fast as it goes, at 640 x 480
# with the OpenGL back end (Mesa's llvmpipe under Xvfb), on a virtual clock of 33 ms a frame,
# without pictures, against a score server of its own; prints the game seconds played per wall
# second and the wall time per frame spent in the loop's parts ("--profile"), over the run and
# for the frames of aiming, playing and the replay each.
# Usage: scripts/bench_run.sh [BUILD_DIR]   (build/release by default, built here when missing)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh run
build=${1:-build/release}
if [ ! -x "$build/tolvane" ] || [ ! -x "$build/tools/score_server/score_server" ]; then
    if [ ! -f "$build/build.ninja" ]; then
        rm -rf "$build"
        cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_TESTS=OFF
    fi
    cmake --build "$build" -j "$(nproc)" --target tolvane score_server sample_data
fi
root="$PWD/$build/sample_data"
work=$(mktemp -d)
trap 'bash tests/e2e/score_server_fixture.sh stop "$work/server"; rm -rf "$work"' EXIT

bash tests/e2e/score_server_fixture.sh start "$build/tools/score_server/score_server" \
    tools/score_server/reference.txt "$work/server" > /dev/null
url=$(cat "$work/server/url.txt")
cp "$root/registry.dat" "$work/registry.dat"

# The pointer's moves on the screens are laid out for 1024 x 768: on the smaller screen they are
# scaled by 640 / 1024 = 480 / 768, so that the clicks land on the same buttons; the aiming
# moves of the run are turns and stay, so that it fires the scored run's shots.
awk -v scale=0.625 -f scripts/scale_run_script.awk tests/e2e/scored_run.txt > "$work/script.txt"
status=0
# The game works in the run's own folder: what it writes into its working folder (its debug log
# MOTHER.TXT among them) goes with that folder, never into the source tree.
game="$PWD/$build/tolvane"
(cd "$work" && TOLVANE_REGISTRY_FILE="$work/registry.dat" SDL_AUDIODRIVER=dummy \
    xvfb-run -a -s "-screen 0 640x480x24" "$game" --root "$root" -openGL \
    -w 640 -h 480 --frame-ms 33 --random-start 7 --max-frames 3300 --profile \
    --input-script "$work/script.txt" --trace "$work/trace.txt" \
    --score-server "$url") > "$work/stdout.txt" 2> "$work/stderr.txt" || status=$?
grep "^tolvane profile" "$work/stderr.txt" || true
echo "bench_run: exit $status; last state: $(grep ' state ' "$work/trace.txt" | tail -1)"
# What it played: the shots fired and the score the server judged (the end-to-end test's
# scored run fires three and is judged 2000 of 5950).
shots=$(grep -c '^pass [0-9]* shot [0-9]* fired' "$work/trace.txt" || true)
judged=$(sqlite3 "$work/server/scores.db" \
    "SELECT rating || ' of ' || possible || ' points (a ' || cmd || ' run)' FROM runs ORDER BY id DESC LIMIT 1" \
    2> /dev/null || true)
echo "bench_run: played tests/e2e/scored_run.txt: $shots shots fired, judged ${judged:-by nobody}"
exit "$status"
