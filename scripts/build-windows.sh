#!/usr/bin/env bash
# Cross-builds build-windows/vemra.exe, a 64-bit Windows program, with
# MinGW-w64 through the project's CMakeLists.txt. freeglut comes from one
# pinned version of Debian's source package, built once as a static library into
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

# freeglut's source is pinned, so that vemra.exe is the same whatever
# release the host runs: Debian 12's freeglut 3.4.0-1. Debian 13's 3.4.0-4
# has the same upstream tarball (freeglut_3.4.0.orig.tar.gz, SHA-256
# 3c0bcb91...) and differs only in Debian's packaging, and its source files
# are not served on every mirror. The .dsc's SHA-256 is checked against the
# one below; apt-get checks the other files against the .dsc.
version=3.4.0-1
suite=bookworm
dsc_sha256=74bbbf431dd96a8984603a6d9b1cac8ccfdfe9e2f57fee46924579f3e1a3ca78

# apt-get source needs a deb-src entry for that release, which the machine's
# apt sources may not have. Rather than change them, a private apt
# configuration under build-windows/apt/ with that one entry and its own
# package lists and cache, so that no root is needed and /etc/apt and /var
# are left alone.
aptdir=$PWD/$out/apt
entry="deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $suite main"
apt_private=(-o "Dir::Etc::SourceList=$aptdir/sources.list" -o "Dir::Etc::SourceParts=$aptdir/sources.list.d"
    -o "Dir::State::Lists=$aptdir/lists" -o "Dir::Cache=$aptdir/cache")
# As root apt fetches as its own user, who may not reach this folder.
[ "$(id -u)" -ne 0 ] || apt_private+=(-o APT::Sandbox::User=root)
uris() { apt-get "${apt_private[@]}" source --print-uris -qq "freeglut=$version" 2>/dev/null; }
if [ "$(cat "$aptdir/sources.list" 2>/dev/null)" != "$entry" ] || ! uris | grep -q "freeglut_$version\.dsc"; then
    echo "Fetching Debian $suite's source package lists into $out/apt (the machine's apt sources stay as they are)"
    rm -rf "$aptdir"
    mkdir -p "$aptdir/sources.list.d" "$aptdir/lists/partial" "$aptdir/cache/archives/partial"
    echo "$entry" >"$aptdir/sources.list"
    start=$(date +%s%N)
    quietly apt-get "${apt_private[@]}" update
    echo "source package lists: fetched in $(since "$start")"
fi
if ! uris | grep -q "freeglut_$version\.dsc .* SHA256:$dsc_sha256\$"; then
    echo "freeglut_$version.dsc in Debian $suite's lists is not the pinned one (SHA-256 $dsc_sha256):" >&2
    uris >&2
    exit 1
fi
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
# The Windows configuration (CMakePresets.json), with the freeglut built above.
# VEMRA_VERSION_SUFFIX: what scripts/package.sh adds to the version for a
# changed tree; said every time, so that no earlier run's stays in the cache.
quietly cmake --preset windows -DFreeGLUT_DIR="$fg/install/lib/cmake/FreeGLUT" \
    "-DVEMRA_VERSION_SUFFIX=${VEMRA_VERSION_SUFFIX-}"
quietly cmake --build --preset windows -j "$(nproc)"
echo "$out/vemra.exe: $(stat -c %s "$out/vemra.exe") bytes, built in $(since "$start")"
