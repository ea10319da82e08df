#!/usr/bin/env bash
# Measures vemra against its references on private Xvfb servers and prints
# medians with their ranges, and ratios. Arguments go to the probe: --rounds N,
# --idle SECONDS.
set -euo pipefail
cd "$(dirname "$0")/.."
# --web: the web page against a bare WebGL page, in the browser.
[ "${1-}" = --web ] && shift && exec bench/run-web.sh "$@"
. scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${HARNESS_PACKAGES[@]}" "${DESKTOP_PACKAGES[@]}" libglfw3-dev
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVEMRA_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc)" --target vemra vemra_floor vemra_glx vemra_glfw vemra_probe >/dev/null
echo "$(date -u +%F), $(uname -sm), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "Mesa $(dpkg-query -W -f='${Version}' libgl1-mesa-dri 2>/dev/null), freeglut $(dpkg-query -W -f='${Version}' libglut3.12 freeglut3 2>/dev/null | head -c 20)"
b=build-bench
exec "$b/bench/vemra_probe" "$@" vemra="$b/vemra" floor="$b/bench/vemra_floor" glx="$b/bench/vemra_glx" \
    glfw="$b/bench/vemra_glfw"
