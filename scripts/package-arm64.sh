#!/usr/bin/env bash
# Makes the arm64 Debian package as scripts/package.sh makes the amd64 one,
# with debhelper, cross-built by dpkg-buildpackage for arm64, and checks it
# with lintian: build-arm64/dist/ gets what package.sh deb puts in dist/
# there, vemra_<version>_arm64.deb among it. Cross-building needs arm64
# added to dpkg and the arm64 build dependencies installed, so it runs in a
# Debian root of its own that has them, made with mmdebstrap in
# build-arm64/cross-root (again when its package list changes); the
# machine's dpkg and packages are left alone. Must run as root (mmdebstrap,
# chroot), on an x86-64 Debian 12 or 13.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "$0 must run as root (mmdebstrap, chroot)" >&2; exit 2; }
# shellcheck source=scripts/packages.sh
. scripts/packages.sh
out=build-arm64
hold_lock "$out/.package-lock" "another arm64 package build" "$PWD/scripts/package-arm64.sh" "$@"
ensure_packages --no-install-recommends --for "the arm64 package" mmdebstrap git
codename=$(. /etc/os-release && echo "${VERSION_CODENAME-}")

# The cross compiler and the package's build dependencies for arm64, what
# package.sh installs for itself, git for the clone, lintian for the check.
packages="build-essential,crossbuild-essential-arm64,debhelper,cmake,libglut-dev:arm64,libglu1-mesa-dev:arm64"
packages+=",${DEB_PACKAGES[*]},git,lintian,ca-certificates"
packages=${packages// /,}
root=$out/cross-root
made_once "$root" "$codename $packages" "a Debian $codename root with arm64 added to its dpkg" \
    quietly mmdebstrap --mode=root --variant=apt --architectures=amd64,arm64 --include="$packages" \
    "$codename" "$root" http://deb.debian.org/debian </dev/null

# The commit at HEAD, as package.sh makes its release files from a clean clone.
clone_head "$root/vemra"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
echo "== scripts/package.sh deb of $(git rev-parse --short HEAD), with DEB_HOST_ARCH=arm64 (dpkg-buildpackage -a arm64)"
# A mount and PID namespace of its own, so that nothing stays mounted or running.
# shellcheck disable=SC2016 # the inner shells expand their own variables
unshare --mount --pid --fork --kill-child sh -c '
    root=$1; shift
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    exec chroot "$root" "$@"' sh "$root" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin DEB_HOST_ARCH=arm64 sh -c '
    cd /vemra && scripts/package.sh deb || exit
    # As the package tests check the amd64 one: no error, warning or hardening tag.
    echo "== lintian --pedantic on the source package and the arm64 .deb"
    said=$(lintian --pedantic --display-info --fail-on error,warning dist/vemra_*.dsc dist/vemra_*_arm64.deb) &&
        status=0 || status=$?
    echo "${said:-   nothing to say}"
    [ "$status" -eq 0 ] && ! echo "$said" | grep -q hardening-no-' </dev/null
rm -rf "$out/dist"
cp -r "$root/vemra/dist" "$out/dist"
rm -rf --one-file-system "$root/vemra"
ls -l "$out"/dist/*_arm64.deb
