#!/usr/bin/env bash
# Installs what is missing, builds Vemra and its tests, and runs every test,
# each under a private Xvfb. Needs no display; exits with ctest's status.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

echo "== build (warnings are errors)"
cmake -S . -B build -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
cmake --build build -j "$(nproc)"

echo "== tests: end-to-end, sanitizers, static analysis, format"
cd build
ctest --output-on-failure --no-tests=error -j "$(nproc)"
