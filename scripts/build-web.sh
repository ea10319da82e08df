#!/usr/bin/env bash
# Builds the web page: build-web/vemra.html, one file with the program's
# script and wasm inside, from the same Untitled2.cpp through CMakeLists.txt
# under Emscripten. Run from the repository's root; installs what is missing
# first.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/packages.sh
. scripts/packages.sh
ensure_packages --no-install-recommends "${WEB_PACKAGES[@]}"
# npm, for the Closure Compiler below (a node that brings its own counts).
command -v npm >/dev/null 2>&1 || ensure_packages npm
# The link's --closure 1 needs a Closure Compiler that reads today's
# JavaScript (Debian's is from 2013): the one web/closure's lockfile pins,
# installed with npm when it is missing or the lockfile changed.
npm_modules web/closure
# The web configuration (CMakePresets.json): Emscripten's toolchain, that
# Closure Compiler, and Debian's node modules, which Emscripten's JavaScript
# optimizer needs and a node from elsewhere does not look for.
cmake --preset web
cmake --build --preset web -j "$(nproc)"
# What earlier builds of three files left.
rm -f build-web/vemra.js build-web/vemra.wasm
ls -l build-web/vemra.html
