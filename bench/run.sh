#!/usr/bin/env bash
# The benchmark: vemra against its references on private Xvfb servers, or
# (--web) the web page against a bare WebGL page in headless Chromium.
# Prints medians with their ranges, and ratios taken round by round.
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: ./bench/run.sh [--web] [--rounds N] [--idle SECONDS] [--dpr RATIO]
Builds the benchmark in build-bench/ (installing what is missing) and runs it.
  (default)        vemra against a triangle drawn by the same program, and the
                   disc drawn on bare GLX and through GLFW: time to the first
                   complete frame, peak memory, CPU while idle
  --web            the web page against bench/bare_webgl.html in headless
                   Chromium: time to the first draw call and to the complete
                   frame on screen, and the page's bytes
  --rounds N       rounds counted, after one warm-up round (default 10, web 12)
  --idle SECONDS   idle time measured after the first frame (desktop; default 5)
  --dpr RATIO      device pixel ratio of the browser's screen (web; default 1)
  -h, --help       this text"
web=false
probe_args=()
while [ $# -gt 0 ]; do
    case "$1" in
    -h | --help) echo "$usage"; exit 0 ;;
    --web) web=true; shift ;;
    --rounds | --idle | --dpr)
        [ $# -ge 2 ] || { printf '%s\n%s\n' "bench/run.sh: $1 needs a value" "$usage" >&2; exit 2; }
        probe_args+=("$1" "$2"); shift 2 ;;
    *) printf '%s\n%s\n' "bench/run.sh: no option \"$1\"" "$usage" >&2; exit 2 ;;
    esac
done
for a in "${probe_args[@]}"; do
    case "$a" in
    --idle) $web && { echo "--idle is for the desktop benchmark" >&2; echo "$usage" >&2; exit 2; } ;;
    --dpr) $web || { echo "--dpr is for the web benchmark (--web)" >&2; echo "$usage" >&2; exit 2; } ;;
    esac
done

# shellcheck source=scripts/packages.sh
. scripts/packages.sh
b=build-bench
if $web; then
    ensure_packages --for "the web benchmark" "${BUILD_PACKAGES[@]}" "${HARNESS_PACKAGES[@]}" "${BROWSER_PACKAGES[@]}"
    quietly scripts/build-web.sh
    quietly npm_modules tests/browser
    targets=(vemra_web_probe)
else
    ensure_packages --for "the benchmark" "${BUILD_PACKAGES[@]}" "${HARNESS_PACKAGES[@]}" "${DESKTOP_PACKAGES[@]}" \
        libglfw3-dev
    targets=(vemra vemra_floor vemra_glx vemra_glfw vemra_probe)
fi
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" --target "${targets[@]}" >/dev/null

# The machine, then what draws: the figures hold for these only.
echo "$(date -u +%F), $(uname -sm), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
if $web; then
    echo "$(chromium --version 2>/dev/null | head -n1) with SwiftShader, headless; Emscripten $(emcc -dumpversion)"
    exec "$b/bench/vemra_web_probe" "${probe_args[@]}" tests/browser/driver.mjs vemra=build-web/vemra.html \
        bare=bench/bare_webgl.html
fi
echo "Mesa $(dpkg-query -W -f='${Version}' libgl1-mesa-dri 2>/dev/null), freeglut $(dpkg-query -W -f='${Version}' libglut3.12 freeglut3 2>/dev/null | head -c 20)"
exec "$b/bench/vemra_probe" "${probe_args[@]}" vemra="$b/vemra" floor/3="$b/bench/vemra_floor" \
    glx="$b/bench/vemra_glx" glfw="$b/bench/vemra_glfw"
