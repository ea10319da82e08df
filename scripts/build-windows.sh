#!/usr/bin/env bash
# Cross-builds build-windows/vemra.exe, a 64-bit Windows program, with
# MinGW-w64 through the project's CMakeLists.txt. freeglut comes from
# Debian's source package, built once per version as a static library into
# build-windows/freeglut-<version>/. Installs what is missing. Prints a line
# per step; a failing step prints its log.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/packages.sh
. scripts/packages.sh
out=build-windows
# One build at a time in build-windows/, as test.sh and run-windows.sh may
# both start one.
hold_lock "$out/.lock" "another build in $out" "$PWD/scripts/build-windows.sh" "$@"
ensure_packages "${WINDOWS_PACKAGES[@]}"
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake

# Seconds since $1, a time from `date +%s%N`.
since() {
    local ms=$((($(date +%s%N) - $1) / 1000000))
    printf '%d.%d s' $((ms / 1000)) $((ms % 1000 / 100))
}

# apt-get source needs deb-src entries, which the machine's apt sources may
# not have. Rather than change them, a private apt configuration under
# build-windows/apt/: deb-src entries made from the machine's deb ones (in
# one-line .list files or deb822 .sources files), with its own package lists
# and cache, so that no root is needed and /etc/apt and /var are left alone.
aptdir=$PWD/$out/apt
eval "$(apt-config shell sources Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
apt_private=(-o "Dir::Etc::SourceList=$aptdir/sources.list" -o "Dir::Etc::SourceParts=$aptdir/sources.list.d"
    -o "Dir::State::Lists=$aptdir/lists" -o "Dir::Cache=$aptdir/cache")
# As root apt fetches as its own user, who may not reach this folder.
[ "$(id -u)" -ne 0 ] || apt_private+=(-o APT::Sandbox::User=root)
# shellcheck disable=SC2154 # sources and parts come from apt-config's eval above
if ! apt-get "${apt_private[@]}" source --print-uris -qq freeglut 2>/dev/null | grep -q 'freeglut_.*\.dsc'; then
    echo "Fetching Debian's source package lists into $out/apt (the machine's apt sources stay as they are)"
    rm -rf "$aptdir"
    mkdir -p "$aptdir/sources.list.d" "$aptdir/lists/partial" "$aptdir/cache/archives/partial"
    for f in "$sources" "$parts"*.list; do
        if [ -f "$f" ]; then sed -n -E 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$f"; fi
    done >"$aptdir/sources.list"
    for f in "$parts"*.sources; do
        if [ -f "$f" ]; then sed -E 's/^Types:.*\<deb\>.*$/Types: deb-src/' "$f" >"$aptdir/sources.list.d/${f##*/}"; fi
    done
    start=$(date +%s%N)
    quietly apt-get "${apt_private[@]}" update
    echo "source package lists: fetched in $(since "$start")"
fi

# The version apt-get source would fetch, read from its .dsc's name.
dsc=$(apt-get "${apt_private[@]}" source --print-uris -qq freeglut | grep -o "freeglut_[^' ]*\.dsc" | head -n 1)
version=${dsc#freeglut_}
version=${version%.dsc}
fg=$PWD/$out/freeglut-$version
if [ ! -f "$fg/install/lib/cmake/FreeGLUT/FreeGLUTConfig.cmake" ]; then
    start=$(date +%s%N)
    rm -rf "$fg"
    mkdir -p "$fg"
    # apt-get checks the files against the .dsc, dpkg-source unpacks them.
    (cd "$fg" && quietly apt-get "${apt_private[@]}" source -q "freeglut=$version")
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
