#!/usr/bin/env bash
# Cross-builds build-arm64/vemra, the program for 64-bit ARM Linux, with
# Debian's aarch64-linux-gnu compiler through the project's CMakeLists.txt.
# The arm64 libraries come from a root of their own, build-arm64/sysroot:
# Debian's arm64 packages unpacked by mmdebstrap, run by no one, so that the
# machine gets no added architecture and none of its packages change. The
# same root is the prefix under which qemu-aarch64 runs the program (its
# loader, GLUT, Mesa). Installs what is missing; prints a line per step.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/packages.sh
. scripts/packages.sh
out=build-arm64
hold_lock "$out/.lock" "another build in $out" "$PWD/scripts/build-arm64.sh" "$@"
ensure_packages --no-install-recommends --for arm64 "${ARM64_PACKAGES[@]}"

# The root is of the machine's own Debian release, so that its C++ library
# is the one the cross compiler was made for; elsewhere Debian 12's.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME-}")
case "$codename" in
bookworm | trixie) ;;
*) codename=bookworm ;;
esac
gcc_major=$(aarch64-linux-gnu-g++ -dumpversion | cut -d. -f1)
# GLUT, GLU and GL with their headers, Mesa's drivers, and the C and C++
# libraries to build against.
packages="libglut-dev,libglu1-mesa-dev,libgl1-mesa-dri,libc6-dev,libstdc++-$gcc_major-dev"
root=$out/sysroot
# Debian 13's packages put nothing in /lib, where programs look for the
# loader: the links into /usr that every Debian 13 system has.
unpack() {
    quietly mmdebstrap --variant=extract --architectures=arm64 --include="$packages" \
        "$codename" "$root" http://deb.debian.org/debian </dev/null || return
    for d in bin lib sbin; do
        [ -e "$root/$d" ] || ln -s "usr/$d" "$root/$d"
    done
}
made_once "$root" "$codename $packages merged-usr" \
    "Debian $codename's arm64 packages, unpacked (nothing is installed on this machine): $packages" unpack

# The arm64 configuration (CMakePresets.json), against that root.
quietly cmake --preset arm64
quietly cmake --build --preset arm64 -j "$(nproc)"
echo "$out/vemra: an ELF for $(aarch64-linux-gnu-readelf -h "$out/vemra" | sed -n 's/^ *Machine: *//p')"
