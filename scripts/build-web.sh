#!/usr/bin/env bash
# Builds the web page: build-web/vemra.html with vemra.js and vemra.wasm,
# from the same Untitled2.cpp through CMakeLists.txt under Emscripten. Run
# from the repository's root; installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
ensure_packages --no-install-recommends "${WEB_PACKAGES[@]}"
# Emscripten's JavaScript optimizer (at -O1 and above) needs Debian's node
# modules, which a node from elsewhere does not look for.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build build-web -j "$(nproc)"
ls -l build-web/vemra.html build-web/vemra.js build-web/vemra.wasm
