#!/usr/bin/env bash
# Installs what is missing, builds the game, its sample content and the score server, and runs
# the game on that content.
#
# With a display (DISPLAY set) the game opens its window and you play it, on the real clock,
# against the score server started beside it (the runs and mails are kept in
# build/release/run/scores.db). Without a display it plays the scripted scored run of
# tests/e2e/scored_run.txt under a virtual X server and prints what came of it: the judged
# score, the casualties, and where the forensic report and the pictures of each screen were
# written (build/release/run/). Arguments are passed to the game (`bash scripts/run.sh --help`
# lists them). The game works in build/release/run, so that what it writes into its working
# folder (its debug log MOTHER.TXT among them) stays out of the source tree: a relative path
# among the arguments is taken from there.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh run

build=build/release
# Configured once; after that the build itself notices a changed CMakeLists.txt or a new file.
if [ ! -f "$build/build.ninja" ]; then
    rm -rf "$build"
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_TESTS=OFF
fi
cmake --build "$build" -j "$(nproc)" --target tolvane score_server sample_data

root="$build/sample_data"
if [ ! -f "$root/SAMPLE_DATA.TXT" ]; then
    echo "run.sh: the sample content was not written to $root" >&2
    exit 1
fi

for arg in "$@"; do
    if [ "$arg" = "--help" ]; then
        exec "$build/tolvane" --help
    fi
done

if [ -z "${DISPLAY:-}" ]; then
    if [ $# -gt 0 ]; then
        echo "run.sh: no display to play on (DISPLAY is not set); without arguments the run" \
            "command plays the scripted scored run" >&2
        exit 2
    fi
    exec bash scripts/play_scored_run.sh "$build" "$build/run"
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
mkdir -p "$build/run"
"$build/tools/score_server/score_server" --reference tools/score_server/reference.txt \
    --database "$build/run/scores.db" --port 8408 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT

echo "run.sh: playing. Mouse: aim; left button or Left Ctrl: fire; right button: the scope;" \
    "I: end a practice run (a scored run plays to its end); P: the menu; Alt+F4: quit."
status=0
top=$PWD
(cd "$build/run" && exec "$top/$build/tolvane" --root "$top/$root" \
    --score-server http://127.0.0.1:8408/ "$@") || status=$?
exit "$status"
