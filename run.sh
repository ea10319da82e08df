#!/usr/bin/env bash
# Installs what is missing, builds Vemra and opens its window. Arguments go to
# the program, and so to GLUT (for example: ./run.sh -display :1).
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"
cmake -S . -B build -DCMAKE_COMPILE_WARNING_AS_ERROR=OFF >/dev/null
cmake --build build --target vemra -j "$(nproc)" >/dev/null
exec build/vemra "$@"
