#!/usr/bin/env bash
# Shows Vemra on a fresh Debian 12 arm64 machine, emulated on this one: in
# a fresh minimal arm64 root, run under qemu's user-mode emulator, ./run.sh
# from a clone of HEAD installs what it needs and builds, and then the
# window tests (Window.* of build/tests/vemra_tests, run here) start it
# there on an X server of this machine: one window "Vemra", 400 x 400 at
# (0, 0), the disc, status 0 and no output on close. With --deb, first the
# same for the arm64 package, installed with apt in the fresh root and
# started as its desktop entry's Exec line says. There, ./test.sh windows says why the
# Windows tests cannot run on an arm64 machine.
#   scripts/arm64-root.sh [--deb FILE]
#   scripts/arm64-root.sh --enter ROOT COMMAND...   (how the tests run a command in the root)
# What it does to this machine: nothing but its roots in
# $VEMRA_FRESH_CACHE (default /var/tmp/vemra-fresh), the base one kept as
# bookworm-arm64, a copy per run deleted at the end. The emulator's binfmt
# handler, which lets the root's own programs run, is registered only in a
# user namespace of this script's own, with its own binfmt_misc, and is gone
# when that ends; the machine's binfmt_misc is left as it is. Must run as
# root, outside a chroot (the kernel makes no user namespace in one), on
# Debian 12 (where qemu-user-static is the emulator's package).
set -euo pipefail
self=$(realpath "$0")
cd "$(dirname "$self")/.."
usage="usage: $0 [--deb FILE] | --enter ROOT COMMAND..."

# in_namespace COMMAND...: runs the command as root of a user namespace that
# maps every user and group to itself (dpkg sets owners), with mounts, PIDs
# and binfmt_misc of its own. unshare maps no ranges without newuidmap, so
# the map is written from here while the command waits on a pipe.
in_namespace() {
    local fifo pid
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    # shellcheck disable=SC2016 # the inner shell expands its own arguments
    unshare --user --mount --pid --fork --kill-child sh -c 'read -r _ <"$0"; rm -f "$0"; exec "$@"' "$fifo" "$@" &
    pid=$!
    until [ "$(readlink "/proc/$pid/ns/user")" != "$(readlink /proc/self/ns/user)" ]; do
        kill -0 "$pid" 2>/dev/null || { rm -f "$fifo"; wait "$pid"; return; }
    done
    echo "0 0 4294967295" >"/proc/$pid/uid_map"
    echo "0 0 4294967295" >"/proc/$pid/gid_map"
    echo >"$fifo"
    wait "$pid"
}

# Debian's own handler for arm64 programs, as qemu-user-static's package
# gives it to systemd: the emulator opened once (flag F), so that it works
# inside the root.
binfmt_rule=/usr/lib/binfmt.d/qemu-aarch64.conf

if [ "${1-}" = --enter ]; then
    root=${2:?$usage}
    shift 2
    # shellcheck disable=SC2016 # the inner shell expands its own arguments
    in_namespace sh -c '
        root=$1 rule=$2; shift 2
        mount -t proc proc "$root/proc"
        mount -t binfmt_misc binfmt_misc "$root/proc/sys/fs/binfmt_misc"
        cat "$rule" >"$root/proc/sys/fs/binfmt_misc/register"
        mount --rbind /dev "$root/dev"
        mount -t tmpfs tmpfs "$root/tmp"
        # The X servers of this machine, for a client that does not use their abstract sockets.
        mkdir -p "$root/tmp/.X11-unix"
        [ ! -d /tmp/.X11-unix ] || mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
        exec chroot "$root" env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            ${DISPLAY:+DISPLAY=$DISPLAY} "$@"' sh "$root" "$binfmt_rule" "$@"
    exit
fi

deb=
while [ $# -gt 0 ]; do
    case "$1" in
    --deb) deb=$(realpath "${2:?--deb needs a file}"); shift 2 ;;
    *) printf '%s\n%s\n' "$0: no option \"$1\"" "$usage" >&2; exit 2 ;;
    esac
done
[ "$(id -u)" -eq 0 ] || { echo "$0 must run as root (debootstrap, a user namespace mapping every user)" >&2; exit 2; }
[ -z "$deb" ] || [ -f "$deb" ] || { echo "$0: no file $deb" >&2; exit 2; }
# shellcheck source=scripts/packages.sh
. scripts/packages.sh
ensure_packages --no-install-recommends --for "the arm64 root" debootstrap git qemu-user-static
unshare --user true 2>/dev/null ||
    { echo "$0: the kernel makes no user namespace here (inside a chroot it makes none); nothing was changed" >&2; exit 1; }
# A kernel older than 6.7 has binfmt_misc only for the whole machine.
if ! in_namespace sh -c 'mount -t proc proc /proc && mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc' 2>/dev/null; then
    echo "$0: this kernel ($(uname -r)) gives a user namespace no binfmt_misc of its own (Linux 6.7 does)," \
        "so the arm64 root's programs cannot run without a handler for the whole machine; nothing was changed" >&2
    exit 1
fi
[ -f "$binfmt_rule" ] || { echo "$0: $binfmt_rule is missing: qemu-user-static installs it" >&2; exit 1; }
echo "== the arm64 programs of the root run under $(qemu-aarch64-static --version | head -n 1), through a binfmt" \
    "handler registered in this script's own user namespace only; the machine's binfmt_misc is left as it is"

cache=${VEMRA_FRESH_CACHE:-/var/tmp/vemra-fresh}
base=$cache/bookworm-arm64
mkdir -p "$cache"
exec {lock}>"$cache/.lock"
flock "$lock"
if [ ! -e "$base/.complete" ]; then
    echo "== making a minimal Debian 12 arm64 root in $base (once)"
    rm -rf --one-file-system "$base"
    start=$(date +%s)
    log=$cache/debootstrap-bookworm-arm64.log
    # The second stage runs the root's own programs. As in a container, it
    # makes no device nodes: /dev is this machine's, bound in.
    { debootstrap --arch=arm64 --foreign --variant=minbase bookworm "$base" http://deb.debian.org/debian &&
        "$self" --enter "$base" env container=lxc /debootstrap/debootstrap --second-stage; } >"$log" 2>&1 ||
        { tail -20 "$log" >&2; exit 1; }
    rm -f "$base/etc/resolv.conf"
    touch "$base/.complete"
    echo "   took $(($(date +%s) - start)) s"
fi
exec {lock}>&-

run=$(mktemp -d "$cache/run.XXXXXX")
trap 'rm -rf --one-file-system "$run"' EXIT
root=$run/root
cp -a "$base" "$root"
rm "$root/.complete"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/usr/local/share/ca-certificates"
cp -a /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
clone_head "$root/vemra"

# The window tests of this machine's build, with the command in the root as the program.
tests=build/tests/vemra_tests
[ -x "$tests" ] || { echo "$0: $tests is missing: ./test.sh arm64 builds it" >&2; exit 1; }
window_tests() {
    VEMRA_EMULATOR="$self --enter $root" VEMRA_BIN=$1 VEMRA_PICTURES=$PWD/build/test-pictures/arm64-root \
        "$tests" --gtest_filter='Window.*'
}

status=0
if [ -n "$deb" ]; then
    echo "== $(basename "$deb") installed with apt in the arm64 root"
    cp "$deb" "$root/tmp.deb"
    "$self" --enter "$root" sh -c 'apt-get install -y -q /tmp.deb' </dev/null >"$run/apt.log" 2>&1 ||
        { cat "$run/apt.log" >&2; exit 1; }
    grep -E 'newly installed|^Setting up vemra' "$run/apt.log"
    desktop=$(find "$root/usr/share/applications" -name '*.desktop' | head -n 1)
    exec_line=$(sed -n 's/^Exec=//p' "$desktop")
    [[ "$exec_line" =~ ^[^\ %]+$ ]] || { echo "$0: an Exec line of more than a program: $exec_line" >&2; exit 1; }
    echo "   ${desktop#"$root"} says Exec=$exec_line; the window tests with that as the program"
    window_tests "$exec_line" || status=1
fi
echo "== ./run.sh from a clone of $(git rev-parse --short HEAD) in the arm64 root: first without a display," \
    "to install and build (it ends with GLUT's message)"
start=$(date +%s)
"$self" --enter "$root" sh -c 'cd /vemra && exec ./run.sh' </dev/null || true
echo "   took $(($(date +%s) - start)) s; then the window tests, with ./run.sh as the program"
window_tests /vemra/run.sh || status=1

echo "== ./test.sh windows in the arm64 root: it says why not, and exits 2"
said=$("$self" --enter "$root" sh -c 'cd /vemra && ./test.sh windows' </dev/null 2>&1) && said_status=0 || said_status=$?
echo "   status $said_status: $said"
[ "$said_status" -eq 2 ] && [[ "$said" == *"x86-64"* ]] || status=1

exit "$status"
