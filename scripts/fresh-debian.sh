#!/usr/bin/env bash
# Runs ./test.sh as a new user would: on a fresh minimal Debian root, with
# nothing installed but what debootstrap gives, no display and no input.
#   scripts/fresh-debian.sh [--release 12|13] [--cpus LIST] [PLATFORM...]
# --release is Debian's release, 12 (bookworm, the default) or 13 (trixie).
# PLATFORMs (linux, windows, web, package, arm64) go to test.sh; none means all of them.
# The root is made once per release with debootstrap into
# $VEMRA_FRESH_CACHE/<codename> (default /var/tmp/vemra-fresh) and kept;
# every run works on a copy of it, into which
# the commit at HEAD is cloned. The machine's resolver and certificate
# authorities are copied in, since every machine on this network has them.
# --cpus pins the run to a CPU list (taskset), e.g. --cpus 0,1 for two cores.
# Afterwards it prints what test.sh installed (packages, their installed
# size), how long it took, and whether /etc/apt changed other than by the
# packages' own files. Several runs may go at once: the first makes the root
# while the others wait. Exits with test.sh's status and leaves nothing
# mounted, running or copied.
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: $0 [--release 12|13] [--cpus LIST] [linux] [windows] [web] [package] [arm64]"
cpus=
release=12
platforms=()
while [ $# -gt 0 ]; do
    case "$1" in
    --cpus) cpus=${2:?--cpus needs a CPU list}; shift 2 ;;
    --release) release=${2:?--release needs 12 or 13}; shift 2 ;;
    linux | windows | web | package | arm64) platforms+=("$1"); shift ;;
    *) printf '%s\n%s\n' "$0: no option or platform \"$1\"" "$usage" >&2; exit 2 ;;
    esac
done
case "$release" in
12) codename=bookworm ;;
13) codename=trixie ;;
*) printf '%s\n%s\n' "$0: no Debian release \"$release\" here: 12 or 13" "$usage" >&2; exit 2 ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "$0 must run as root (debootstrap, chroot, mounts)" >&2; exit 2; }
# shellcheck source=scripts/packages.sh
. scripts/packages.sh
ensure_packages debootstrap git util-linux

cache=${VEMRA_FRESH_CACHE:-/var/tmp/vemra-fresh}
base=$cache/$codename
mkdir -p "$cache"
# The release's root, made once; a run that comes meanwhile waits for it.
# shellcheck disable=SC2317 # called by name, through locked and bash -c
make_root() {
    set -euo pipefail
    [ ! -e "$base/.complete" ] || return 0
    echo "== making a minimal Debian $release root in $base (once)"
    rm -rf --one-file-system "$base"
    local start
    start=$(date +%s)
    debootstrap --variant=minbase "$codename" "$base" http://deb.debian.org/debian >"$cache/debootstrap-$codename.log" 2>&1 ||
        { tail -20 "$cache/debootstrap-$codename.log" >&2; return 1; }
    # A new machine has no resolver of its own here; it is copied in per run.
    rm -f "$base/etc/resolv.conf"
    touch "$base/.complete"
    echo "   took $(($(date +%s) - start)) s"
}
export -f make_root
export base cache codename release
locked "$cache/.lock" "another run that makes the Debian $release root" bash -c make_root

run_start=$(date +%s)
run=$(mktemp -d "$cache/run.XXXXXX")
trap 'rm -rf --one-file-system "$run"' EXIT
root=$run/root
cp -a "$base" "$root"
rm "$root/.complete"

# What the root holds before test.sh: its packages and /etc/apt.
# shellcheck disable=SC2016 # dpkg-query's fields and awk's columns, not the shell's
installed() { chroot "$root" dpkg-query -W -f='${db:Status-Abbrev} ${Installed-Size} ${Package}\n' | awk '/^ii/ { print $2, $3 }' | sort -k2; }
etc_apt() { (cd "$root" && find etc/apt \( -type f -o -type l \) -print0 | sort -z | xargs -0 sha256sum); }
installed >"$run/packages.before"
etc_apt >"$run/etc-apt.before"

# What every machine on this network has: its resolver and its CAs.
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/usr/local/share/ca-certificates" "$root/etc/ssl/certs"
cp -a /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
[ -f /etc/ssl/certs/ca-certificates.crt ] && cp /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/"
ca_env=()
for v in NODE_EXTRA_CA_CERTS SSL_CERT_FILE SSL_CERT_DIR CURL_CA_BUNDLE GIT_SSL_CAINFO REQUESTS_CA_BUNDLE; do
    [ -n "${!v:-}" ] && ca_env+=("$v=${!v}")
done

# The commit at HEAD.
clone_head "$root/vemra"
echo "== ./test.sh${platforms[*]:+ ${platforms[*]}} of $(git rev-parse --short HEAD) on a fresh Debian $release root${cpus:+, CPUs $cpus}"

pin=()
[ -n "$cpus" ] && pin=(taskset -c "$cpus")
# A mount and PID namespace of its own: its mounts vanish with it, and when
# test.sh ends, every process it left behind is killed with the namespace.
status=0
# shellcheck disable=SC2016 # the inner shell expands its own arguments
"${pin[@]}" unshare --mount --pid --fork --kill-child sh -c '
    root=$1; shift
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/dev/shm"
    mount -t tmpfs tmpfs "$root/tmp"
    exec chroot "$root" "$@"' sh "$root" \
    env -i CI=true HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "${ca_env[@]}" \
    bash -c 'cd /vemra && exec bash ./test.sh "$@"' sh "${platforms[@]}" </dev/null || status=$?
echo "== fresh Debian $release root: test.sh${platforms[*]:+ ${platforms[*]}} exited $status"

# The packages test.sh installed, their Installed-Size, the largest by name.
installed >"$run/packages.after"
join -1 2 -2 2 -v 2 "$run/packages.before" "$run/packages.after" | sort -k2 -rn >"$run/packages.new"
echo "== installed: $(wc -l <"$run/packages.new") packages, $(awk '{ k += $2 } END { printf "%.0f", k / 1024 }' \
    "$run/packages.new") MiB (Installed-Size); the whole run took $(($(date +%s) - run_start)) s"
echo "   largest: $(head -n 10 "$run/packages.new" | awk '{ printf "%s%s %.0f MiB", (NR > 1 ? ", " : ""), $1, $2 / 1024 }')"
echo "   all: $(cut -d' ' -f1 "$run/packages.new" | sort | tr '\n' ' ')" | fold -s -w 120
# Files under /etc/apt that changed; each with the package that installed it.
etc_apt >"$run/etc-apt.after"
# diff exits 1 when they differ, which is no failure here.
changed=$({ diff "$run/etc-apt.before" "$run/etc-apt.after" || true; } | sed -n 's/^[<>] [0-9a-f]*  //p' | sort -u)
if [ -z "$changed" ]; then
    echo "== /etc/apt: unchanged"
else
    echo "== /etc/apt: changed files, with the package that owns each"
    while read -r f; do
        owner=$({ chroot "$root" dpkg -S "/$f" 2>/dev/null || true; } | cut -d: -f1)
        echo "   /$f: ${owner:-no package}"
    done <<<"$changed"
fi
exit "$status"
