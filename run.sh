#!/usr/bin/env bash
# Installs what is missing, builds Vemra and opens its window. Arguments go to
# the program, and so to GLUT (for example: ./run.sh -display :1).
set -euo pipefail
cd "$(dirname "$0")"
# shellcheck source=scripts/packages.sh
. scripts/packages.sh
ensure_packages --for "the program" "${BUILD_PACKAGES[@]}"
# A build folder of its own, so that run.sh and test.sh (whose build has
# warnings as errors) never rebuild each other's objects. Runs started at
# once build one at a time, and each runs a copy installed by rename, so
# that a later build never changes the file of a copy that is running.
mkdir -p build-run
# shellcheck disable=SC2016 # the inner shell expands $(nproc)
locked build-run/.lock "another ./run.sh's build" sh -c '
    cmake --preset program >/dev/null &&
    cmake --build --preset program -j "$(nproc)" >/dev/null &&
    mkdir -p build-run/bin && cp build-run/vemra build-run/bin/.vemra.new &&
    mv -f build-run/bin/.vemra.new build-run/bin/vemra'
exec build-run/bin/vemra "$@"
