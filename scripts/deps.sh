#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Usage: scripts/deps.sh build|test|run
set -euo pipefail

packages=(g++ make cmake pkg-config ninja-build)
# What the engine library itself links (SDL2, OpenGL, libpng for the pictures the game writes),
# the score server's HTTP and database libraries, and mold, the linker every build uses: every
# set needs them.
build=(libsdl2-dev libgl-dev libpng-dev libcpp-httplib-dev libsqlite3-dev mold)
case "${1:-build}" in
# The test build requires every library a test or a benchmark uses: GoogleTest, Google
# Benchmark, and the peers the benchmarks time the engine against (zlib, glm, SDL2_mixer, ODE,
# ENet). tidy checks the forensic report's page; chromium draws it for the end-to-end run's
# pictures; Xlib lets the window test read the window's class back.
test) packages+=("${build[@]}" libgl1-mesa-dri libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libglm-dev libx11-dev
    libsdl2-mixer-dev libode-dev libenet-dev python3 xvfb xauth tidy chromium sqlite3) ;;
# The game and the score server, and what the run command uses: Mesa's drivers and Xvfb to
# play without a display, sqlite3 to read the judged run and the report back.
run) packages+=("${build[@]}" libgl1-mesa-dri xvfb xauth sqlite3) ;;
build) packages+=("${build[@]}") ;;
*) echo "deps.sh: unknown set '$1'" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        echo "deps.sh: need root to install ${missing[*]}" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
