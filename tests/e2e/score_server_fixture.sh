#!/usr/bin/env bash
# Starts or stops the judging score server of the end-to-end test, in a folder of its own: a
# fresh SQLite file, a free loopback port, and the address it serves in url.txt.
# Usage: score_server_fixture.sh start SERVER_PROGRAM REFERENCE DIR
#        score_server_fixture.sh stop DIR
set -euo pipefail

case "${1:-}" in
start)
    server=$2 reference=$3 dir=$4
    if [ -f "$dir/server.pid" ]; then
        kill "$(cat "$dir/server.pid")" 2>/dev/null || true
    fi
    rm -rf "$dir"
    mkdir -p "$dir"
    : > "$dir/server.log"
    nohup "$server" --reference "$reference" --database "$dir/scores.db" --host 127.0.0.1 \
        --port 0 > "$dir/server.log" 2>&1 < /dev/null &
    echo $! > "$dir/server.pid"
    for _ in $(seq 100); do
        url=$(sed -n 's/^score_server: listening on //p' "$dir/server.log")
        if [ -n "$url" ]; then
            echo "$url" > "$dir/url.txt"
            echo "score server at $url (database $dir/scores.db)"
            exit 0
        fi
        if ! kill -0 "$(cat "$dir/server.pid")" 2>/dev/null; then
            break
        fi
        sleep 0.1
    done
    echo "the score server did not start:" >&2
    cat "$dir/server.log" >&2
    exit 1
    ;;
stop)
    dir=$2
    if [ -f "$dir/server.pid" ]; then
        pid=$(cat "$dir/server.pid")
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        rm -f "$dir/server.pid"
    fi
    ;;
*)
    echo "usage: $0 start SERVER REFERENCE DIR | stop DIR" >&2
    exit 2
    ;;
esac
