#!/usr/bin/env bash
# Installs what is missing, builds Vemra and opens its window. Arguments go to
# the program, and so to GLUT (for example: ./run.sh -display :1).
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh
ensure_packages --for "the program" "${BUILD_PACKAGES[@]}"
# A build folder of its own, so that run.sh and test.sh (whose build has
# warnings as errors) never rebuild each other's objects. Runs started at
# once build one at a time (flock; -o: the build's children do not hold the
# lock), and each runs a copy installed by rename, so that a later build
# never changes the file of a copy that is running.
mkdir -p build-run
flock -o build-run/.lock sh -c '
    cmake -S . -B build-run -DBUILD_TESTING=OFF >/dev/null &&
    cmake --build build-run --target vemra -j "$(nproc)" >/dev/null &&
    mkdir -p build-run/bin && cp build-run/vemra build-run/bin/.vemra.new &&
    mv -f build-run/bin/.vemra.new build-run/bin/vemra'
exec build-run/bin/vemra "$@"
