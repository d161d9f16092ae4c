#!/usr/bin/env bash
# Installs what is missing, builds the game and runs it (under Xvfb when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh run

build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTOLVANE_TESTS=OFF
cmake --build "$build" -j "$(nproc)" --target tolvane score_server

# The game reads its data under a root folder; until the game's content is generated there,
# the run folder holds the keys file "Controls" that the program cannot start without.
root="$build/run"
mkdir -p "$root/DATA"
cat > "$root/DATA/Controls" <<'KEYS'
// The game's keys: one [CONTROL] section each, one combination a line, keys joined by commas.
[QUIT]
PC_LALT,PC_F4
[INTERRUPT]
PC_I
[ACCEPT]
PC_RETURN
[BACK]
PC_ESC
PC_MOUSE_RIGHT
[BACK_NO_MOUSE]
PC_ESC
[FRONT_END_LEFT]
PC_LEFT
[FRONT_END_RIGHT]
PC_RIGHT
[FRONT_END_UP]
PC_UP
[FRONT_END_DOWN]
PC_DOWN
[FIRE]
PC_MOUSE_LEFT
PC_LCONTROL
[SCOPE]
PC_MOUSE_RIGHT
[FORWARD]
PC_W
[BACKWARD]
PC_S
[LEFT_STRAFE]
PC_A
[RIGHT_STRAFE]
PC_D
[CROUCH]
PC_C
[JUMP]
PC_SPACE
[RUN]
PC_LSHIFT
[PAUSE]
PC_ESC
PC_P
[CAMERA_CHANGE_TARGET]
PC_MOUSE_LEFT
[CAMERA_CHANGE_MOUNT]
PC_MOUSE_RIGHT
[AR_FORWARD]
PC_RIGHT
[AR_BACKWARD]
PC_LEFT
[AR_PAUSE]
PC_SPACE
[AR_START]
PC_HOME
[AR_END]
PC_END
[AR_FFWD]
PC_F
[AR_REWIND]
PC_R
[AR_FRAME_ADVANCE]
PC_PERIOD
[AR_FRAME_RETREAT]
PC_COMMA
[AR_ZOOM_IN]
PC_EQUALS
PC_MOUSE_WHEEL_UP
[AR_ZOOM_OUT]
PC_MINUS
PC_MOUSE_WHEEL_DOWN
[SCHEM_PREV_SHOT]
PC_LEFT
[SCHEM_NEXT_SHOT]
PC_RIGHT
[SCHEMATIC_ZOOM_IN]
PC_EQUALS
[SCHEMATIC_ZOOM_OUT]
PC_MINUS
KEYS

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
