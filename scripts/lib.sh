# shellcheck shell=bash
# Helpers of the project's scripts, sourced through scripts/packages.sh.

# Runs a command with its output in a log, which is shown only if the
# command fails; returns the command's status. The log's file is removed
# as soon as it is open, so that a run cut short leaves none behind, and
# read again through its descriptor.
quietly() {
    local log fd status=0
    log=$(mktemp)
    exec {fd}<>"$log"
    rm -f "$log"
    "$@" >&"$fd" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        echo "failed (status $status): $*" >&2
        tail -n 200 "/dev/fd/$fd" >&2
    fi
    exec {fd}>&-
    return "$status"
}

# locked FILE WHAT COMMAND...: runs the command holding the lock on FILE, so
# that such commands run one at a time; says it waits for WHAT when it must.
# Only flock holds the lock, not the command (flock -o), so that a daemon
# that the command starts cannot keep it.
locked() {
    local file=$1 what=$2
    shift 2
    flock -n "$file" true || echo "Waiting for $what …" >&2
    flock -o "$file" "$@"
}

# hold_lock FILE WHAT SCRIPT ARGS...: at the top of a script that runs one
# at a time, holds the lock for the rest of it. The first call runs the
# script again under the lock (see locked) and exits with its status; in
# that copy the call returns at once.
hold_lock() {
    local file what=$2
    file=$(realpath -m "$1")
    shift 2
    [[ ":${VEMRA_HELD_LOCKS-}:" == *":$file:"* ]] && return 0
    mkdir -p "$(dirname "$file")"
    VEMRA_HELD_LOCKS="${VEMRA_HELD_LOCKS-}:$file" locked "$file" "$what" "$@"
    exit
}

# npm_modules DIR: installs the node modules that DIR's lockfile pins
# (npm ci), unless they are installed from that lockfile already:
# DIR/node_modules/lockfile is the lockfile they were installed from.
npm_modules() {
    cmp -s "$1/package-lock.json" "$1/node_modules/lockfile" 2>/dev/null && return
    (cd "$1" && npm ci --no-audit --no-fund --loglevel=error && cp package-lock.json node_modules/lockfile)
}

# made_once ROOT WANTED WHAT COMMAND...: makes the root ROOT by the
# command, unless ROOT.made says that it was made for WANTED (what it
# holds) and finished; else it is removed and made again whole. WHAT says
# what it is in the progress line. The caller holds a lock, so that one
# run at a time makes it.
made_once() {
    local root=$1 wanted=$2 what=$3 start
    shift 3
    [ "$(cat "$root.made" 2>/dev/null)" = "$wanted" ] && return 0
    echo "== $what in $root (once)"
    start=$(date +%s)
    rm -rf --one-file-system "$root" "$root.made"
    mkdir -p "$(dirname "$root")"
    "$@" || return
    echo "$wanted" >"$root.made"
    echo "   made $root ($(du -sm "$root" | cut -f1) MiB) in $(($(date +%s) - start)) s"
}

# clone_head DIR: a clone of this checkout in DIR, at the commit of its HEAD
# whatever branch the clone's default is (from a worktree, its own).
clone_head() {
    rm -rf --one-file-system "$1"
    git clone -q --no-hardlinks . "$1"
    git -C "$1" -c advice.detachedHead=false checkout -q --detach "$(git rev-parse HEAD)"
}
