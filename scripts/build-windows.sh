#!/usr/bin/env bash
# Cross-builds build-windows/vemra.exe, a 64-bit Windows program, with
# MinGW-w64 through the project's CMakeLists.txt. freeglut comes from
# Debian's source package, built once per version as a static library into
# build-windows/freeglut-<version>/. Installs what is missing. Prints a line
# per step; a failing step prints its log.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
ensure_packages "${WINDOWS_PACKAGES[@]}"

root=()
[ "$(id -u)" -eq 0 ] || root=(sudo)
out=build-windows
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake
mkdir -p "$out"
log=$PWD/$out/step.log

# Runs a step with its output in the log, shown only when the step fails.
quietly() {
    if ! "$@" >"$log" 2>&1; then
        echo "failed: $*" >&2
        tail -n 60 "$log" >&2
        exit 1
    fi
}

# Seconds since $1, a time from `date +%s%N`.
since() {
    local ms=$((($(date +%s%N) - $1) / 1000000))
    printf '%d.%d s' $((ms / 1000)) $((ms % 1000 / 100))
}

# apt-get source needs deb-src entries beside the deb ones: in the one-line
# sources.list of a debootstrapped root, or in deb822 .sources files.
if ! apt-cache showsrc freeglut 2>/dev/null | grep -q '^Package: freeglut'; then
    echo "Adding deb-src entries to apt's sources" >&2
    if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
        "${root[@]}" sed -i -E 's/^deb (.*)$/&\ndeb-src \1/' /etc/apt/sources.list
    fi
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && "${root[@]}" sed -i -E 's/^Types: *deb$/Types: deb deb-src/' "$f"
    done
    "${root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q >&2
fi

# The version apt-get source would fetch, read from its .dsc's name.
dsc=$(apt-get source --print-uris -qq freeglut | grep -o "freeglut_[^' ]*\.dsc" | head -n 1)
version=${dsc#freeglut_}
version=${version%.dsc}
fg=$PWD/$out/freeglut-$version
if [ ! -f "$fg/install/lib/cmake/FreeGLUT/FreeGLUTConfig.cmake" ]; then
    start=$(date +%s%N)
    rm -rf "$fg"
    mkdir -p "$fg"
    # apt-get checks the files against the .dsc, dpkg-source unpacks them.
    (cd "$fg" && quietly apt-get source -q "freeglut=$version")
    src=$(find "$fg" -mindepth 1 -maxdepth 1 -type d -name 'freeglut-*')
    # On Windows FREEGLUT_REPLACE_GLUT defaults to off, and then GL/glut.h is not installed.
    quietly cmake -S "$src" -B "$fg/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$fg/install" -DFREEGLUT_BUILD_STATIC_LIBS=ON -DFREEGLUT_BUILD_SHARED_LIBS=OFF \
        -DFREEGLUT_BUILD_DEMOS=OFF -DFREEGLUT_REPLACE_GLUT=ON
    quietly cmake --build "$fg/build" -j "$(nproc)"
    quietly cmake --install "$fg/build"
    echo "freeglut $version for MinGW-w64: built in $(since "$start")"
else
    echo "freeglut $version for MinGW-w64: already built"
fi

start=$(date +%s%N)
quietly cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DFreeGLUT_DIR="$fg/install/lib/cmake/FreeGLUT" \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DBUILD_TESTING=OFF
quietly cmake --build "$out" -j "$(nproc)"
echo "$out/vemra.exe: $(stat -c %s "$out/vemra.exe") bytes, built in $(since "$start")"
