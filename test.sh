#!/usr/bin/env bash
# Installs what is missing, builds Vemra and its tests, and runs every test,
# each under a private Xvfb. Needs no display; exits with ctest's status.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" \
    libgtest-dev libx11-dev libgl-dev xvfb xauth libgl1-mesa-dri apitrace gdb openbox wmctrl
cmake -S . -B build -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build -j "$(nproc)"
cd build
ctest --output-on-failure --no-tests=error -j "$(nproc)"
