#!/usr/bin/env bash
# Installs what is missing, builds Vemra for Linux, Windows and the web, and
# runs every test: each desktop test on a private Xvfb, the Windows program
# under Wine, the page in headless Chromium. Needs no display; exits with
# ctest's status.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" "${BROWSER_PACKAGES[@]}"

echo "== build for Windows"
scripts/build-windows.sh

echo "== build for the web"
scripts/build-web.sh
# The page's tests drive Chromium with puppeteer-core, as the lockfile pins it.
(cd tests/browser && npm ci --no-audit --no-fund)

echo "== build (warnings are errors)"
cmake -S . -B build -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
cmake --build build -j "$(nproc)"

echo "== tests: end-to-end on every platform, sanitizers, static analysis, format"
cd build
ctest --output-on-failure --no-tests=error -j "$(nproc)"
