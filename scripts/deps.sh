#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Usage: scripts/deps.sh build|test|run
set -euo pipefail

packages=(g++ make cmake pkg-config)
# What the engine library itself links, and the score server's HTTP and database libraries:
# every set needs them.
build=(libsdl2-dev libgl-dev libcpp-httplib-dev libsqlite3-dev)
case "${1:-build}" in
# zlib, glm and SDL2_mixer are the peers the benchmark programs time the engine against; libpng
# writes the pictures the OpenGL tests draw and the program's "--screenshot".
# tidy checks the forensic report's page; chromium draws it for the end-to-end run's pictures.
test) packages+=("${build[@]}" libgl1-mesa-dri libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libglm-dev
    libsdl2-mixer-dev libpng-dev python3 xvfb xauth ninja-build mold tidy chromium) ;;
run) packages+=("${build[@]}" libgl1-mesa-dri libpng-dev xvfb xauth) ;;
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
