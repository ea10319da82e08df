#!/usr/bin/env bash
# Measures the web page against the bare WebGL page (bench/bare_webgl.html)
# in headless Chromium and prints medians and ratios: ./bench/run.sh --web.
# Arguments go to the probe: --rounds N, --dpr RATIO.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${HARNESS_PACKAGES[@]}" "${BROWSER_PACKAGES[@]}"
log=$(mktemp)
scripts/build-web.sh >"$log" 2>&1 || { cat "$log" >&2; rm -f "$log"; exit 1; }
rm -f "$log"
[ -d tests/browser/node_modules ] || (cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVEMRA_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc)" --target vemra_web_probe >/dev/null
echo "$(date -u +%F), $(uname -sm), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "$(chromium --version 2>/dev/null | head -n1) with SwiftShader, headless; Emscripten $(emcc -dumpversion)"
exec build-bench/bench/vemra_web_probe "$@" tests/browser/driver.mjs vemra=build-web/vemra.html bare=bench/bare_webgl.html
