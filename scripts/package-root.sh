#!/usr/bin/env bash
# A throw-away Debian root for the package tests, which install, upgrade
# and purge vemra in it and never on the machine that runs them:
#   scripts/package-root.sh make DIR     a minimal root of this machine's
#                                        release in DIR, with man and apt's
#                                        package lists
#   scripts/package-root.sh remove DIR
# Needs root: mmdebstrap makes the root as root, the tests chroot into it.
# The root mounts nothing, so removing its folder removes it whole.
set -euo pipefail
usage="usage: scripts/package-root.sh make|remove DIR"
[ $# -eq 2 ] || { printf '%s\n' "$usage" >&2; exit 2; }
dir=$2
case "$1" in
make)
    # shellcheck source=scripts/packages.sh
    . "$(dirname "$0")/packages.sh"
    ensure_packages --for "the package tests' root" mmdebstrap
    # shellcheck source=/dev/null
    . /etc/os-release
    rm -rf --one-file-system "$dir"
    mkdir -p "$(dirname "$dir")"
    quietly mmdebstrap --mode=root --variant=apt --include=man-db "$VERSION_CODENAME" "$dir" \
        http://deb.debian.org/debian
    # mmdebstrap leaves the root without package lists.
    quietly chroot "$dir" apt-get -q update
    ;;
remove) rm -rf --one-file-system "$dir" ;;
*) printf '%s\n' "$usage" >&2; exit 2 ;;
esac
