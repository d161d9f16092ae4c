#!/usr/bin/env bash
# Runs a command on a virtual X server of its own (Xvfb, one 1024 x 768 screen of 24 bits), so
# that test programs which open windows can run side by side: no program's window, keyboard
# grab or pointer meets another's. The server picks a free display number itself and goes with
# the command; the command's exit status is this script's.
# Usage: own_display.sh COMMAND [ARGUMENTS...]
set -u
if ! command -v Xvfb > /dev/null 2>&1; then
    echo "own_display.sh: Xvfb is not installed (bash scripts/deps.sh test installs it)" >&2
    exit 1
fi
number=$(mktemp)
log=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$number" 2> "$log" &
server=$!
trap 'kill "$server" 2> /dev/null; wait "$server" 2> /dev/null; rm -f "$number" "$log"' EXIT
# A loaded machine can take long to start a server: wait up to two minutes by the clock.
start=$SECONDS
while [ ! -s "$number" ] && [ $((SECONDS - start)) -lt 120 ]; do
    if ! kill -0 "$server" 2> /dev/null; then
        echo "own_display.sh: Xvfb did not start:" >&2
        cat "$log" >&2
        exit 1
    fi
    sleep 0.05
done
if [ ! -s "$number" ]; then
    echo "own_display.sh: Xvfb gave no display number in $((SECONDS - start)) s:" >&2
    cat "$log" >&2
    exit 1
fi
export DISPLAY=":$(head -n 1 "$number")"
"$@"
