#!/usr/bin/env bash
# Installs what is missing, builds the game and its sample content and runs the game on that
# content (under Xvfb when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh run

build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTOLVANE_TESTS=OFF
cmake --build "$build" -j "$(nproc)" --target tolvane score_server

# The game reads its data under a root folder: the sample content, which the build writes with
# make_sample_data into the build folder (the game's target depends on it).
root="$build/sample_data"
if [ ! -f "$root/SAMPLE_DATA.TXT" ]; then
    echo "run.sh: the sample content was not written to $root" >&2
    exit 1
fi

# The game keeps its settings in a registry file: unless one is named, the run uses one in the
# build folder, first copied from the content's (the first load and the measurement done, the
# OpenGL renderer), so that a run goes straight to the level.
if [ -z "${TOLVANE_REGISTRY_FILE:-}" ]; then
    export TOLVANE_REGISTRY_FILE="$PWD/$build/registry.dat"
    if [ ! -f "$TOLVANE_REGISTRY_FILE" ]; then
        cp "$root/registry.dat" "$TOLVANE_REGISTRY_FILE"
    fi
fi

# The judging score server beside the game, on the game's default address, keeping its runs
# and mails in the run folder; it stops when the game ends.
"$build/tools/score_server/score_server" --reference tools/score_server/reference.txt \
    --database "$root/scores.db" --port 8408 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT

# With no arguments: 300 frames of 33 ms on a virtual clock, tracing the game's states, then
# the frame limit ends the run (exit code 3, reported here as a normal end). Any arguments are
# passed as they are (`bash scripts/run.sh --help` lists them).
if [ $# -eq 0 ]; then
    set -- --frame-ms 33 --max-frames 300 --trace
fi
run=("$build/tolvane" --root "$root" --score-server http://127.0.0.1:8408/ "$@")
if [ -z "${DISPLAY:-}" ]; then
    run=(xvfb-run -a -s "-screen 0 1024x768x24" "${run[@]}")
fi
status=0
"${run[@]}" || status=$?
if [ "$status" -eq 3 ]; then
    echo "tolvane: ended at the frame limit"
    exit 0
fi
exit "$status"
