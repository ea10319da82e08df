#!/usr/bin/env bash
# Rewrites docs/screenshot.png from the real window on a private Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/packages.sh
. scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${HARNESS_PACKAGES[@]}" "${DESKTOP_PACKAGES[@]}"
# build/ is test.sh's: wait for a test run there to end (its lock).
mkdir -p build
# shellcheck disable=SC2016 # the inner shell expands $(nproc)
locked build/.test.lock "a ./test.sh run" sh -c 'cmake --preset tests >/dev/null &&
    cmake --build --preset tests --target vemra_screenshot -j "$(nproc)" >/dev/null'
build/tools/vemra_screenshot docs/screenshot.png
