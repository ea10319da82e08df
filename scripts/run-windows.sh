#!/usr/bin/env bash
# Runs the Windows build under Wine, as the tests do, and exits with its
# status; the one place that says how Wine runs it.
set -euo pipefail

# Wine's facts, which the tests' harness reads from here too: the wine64
# loader itself (Debian's `wine` wrapper prints that wine32 is missing), its
# server, and the longest command line that Windows takes.
wine_loader=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
limit=32766

# From the first line on, SIGINT, SIGHUP and SIGTERM end whatever the script
# has started (the build, Wine's set-up of a new prefix, the program) and the
# script exits with 128 + the signal, as a shell reports a program that the
# signal ended. bash drops a SIGINT sent to its PID alone while a command of
# its own runs in the foreground (it takes the command to have handled it),
# so this shell only waits: the script's work runs in a copy of it, a
# background job, which it ends with SIGTERM on any of the three.

# The processes from pid $1 down.
tree() {
    local p children
    echo "$1"
    children=$(cat /proc/"$1"/task/*/children 2>/dev/null) || true
    for p in $children; do tree "$p"; done
}
# Whether process $1 runs: there, and not a zombie.
alive() {
    local stat
    { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
    stat=${stat##*) }
    [ "${stat:0:1}" != Z ]
}
# Sends SIGTERM to the running jobs (with every process below them if $1 is
# "tree") until none runs, then reaps them. A job forked but not yet waited
# for is in `jobs -rp` all the same, so there is no gap at the fork; but
# one between fork and exec takes the signal as this shell's and loses it
# at the exec, so the signal goes again until the job ends. Whether a job
# still runs is asked of /proc, since the job table is not brought up to
# date while a trap runs.
end_jobs() {
    local p pids started
    started=$(jobs -rp)
    while :; do
        pids=()
        for p in $started; do
            alive "$p" || continue
            if [ "$1" = tree ]; then mapfile -t -O "${#pids[@]}" pids < <(tree "$p"); else pids+=("$p"); fi
        done
        [ "${#pids[@]}" -gt 0 ] || break
        kill -TERM "${pids[@]}" 2>/dev/null || true
        sleep 0.1
    done
    wait || true
}
forward() {
    trap '' INT HUP TERM
    end_jobs job
    exit $((128 + $1))
}
if [ -z "${VEMRA_RUN_WINDOWS_WORK-}" ]; then
    trap 'forward 2' INT
    trap 'forward 1' HUP
    trap 'forward 15' TERM
    VEMRA_RUN_WINDOWS_WORK=yes "$BASH" "$0" "$@" <&0 &
    wait $!
    exit
fi
unset VEMRA_RUN_WINDOWS_WORK

# The copy that works: on SIGTERM or SIGHUP (SIGINT it ignores, as bash's
# background jobs do) it ends what it started, and everything below it, and
# exits. Everything is started as a background job and waited for, so that
# the trap runs at once rather than after a foreground command. A prefix
# that was being made when the signal came is ended whole (wineserver -k)
# and stays marked as unfinished, so that the next run makes it again.
# Otherwise, once Wine has run, a session left with none but Wine's own
# programs (the ones it starts for a session: wineboot, the services, the
# desktop) is ended whole: a signal that comes as Wine starts leaves them
# running for seconds, and a wineserver started for a process that ended
# before it connected waits for clients for ever. Other programs of the
# prefix, and the server and services that serve them, stay.
tmp='' making='' wined=''
# What runs on the prefix, by the WINEPREFIX that Wine's processes carry,
# a line "KIND PID" each: KIND is "server" for a wineserver, "wine" for
# Wine's loader and the programs Wine starts for a session, "program" for
# any other Windows program.
on_prefix() {
    local files f pid comm args
    files=$(grep -lzxF "WINEPREFIX=$prefix" /proc/[0-9]*/environ 2>/dev/null) || true
    for f in $files; do
        pid=${f#/proc/} pid=${pid%/environ}
        { read -r comm <"/proc/$pid/comm"; } 2>/dev/null || continue
        { mapfile -t -d '' args <"/proc/$pid/cmdline"; } 2>/dev/null || args=()
        # The names are the kernel's, cut at 15 characters. Wine's loader is
        # "wine", until it names itself after the program it runs.
        case $comm in
        wineserver*) echo server "$pid" ;;
        wine | wine64 | wine-preloader | wine64-preloade | wineboot.exe | winedevice.exe | winemenubuilder | \
            services.exe | plugplay.exe | svchost.exe | rpcss.exe | conhost.exe) echo wine "$pid" ;;
        explorer.exe) [[ " ${args[*]} " == *' /desktop '* ]] && echo wine "$pid" || echo program "$pid" ;;
        *.exe) echo program "$pid" ;;
        esac
    done
}
stop() {
    trap '' HUP TERM
    local n
    [ -z "$making" ] || "$wineserver" -k 2>/dev/null || true
    end_jobs tree
    if [ -n "$making" ] || { [ -n "$wined" ] && [[ $(on_prefix) != *program* ]]; }; then
        # wineserver -k ends the processes connected to the server; one not
        # yet connected, which it cannot reach, is killed, since it would
        # start another server: again until none is left.
        for n in $(seq 50); do
            [ -n "$(on_prefix)" ] || break
            "$wineserver" -k 2>/dev/null || true
            sleep 0.1
            on_prefix | while read -r _ pid; do kill -KILL "$pid" 2>/dev/null || true; done
        done
    fi
    exit $((128 + $1))
}
trap 'stop 1' HUP
trap 'stop 15' TERM
trap '[ -z "$tmp" ] || rm -rf "$tmp"' EXIT

usage="usage: scripts/run-windows.sh [--exe FILE] [--] [ARGUMENT...]
Runs build-windows/vemra.exe under Wine with the arguments, building it first
if needed; with --exe, runs FILE as it is instead. The Wine prefix is
\$WINEPREFIX, or Wine's default ~/.wine, made on first use.
An argument Wine would change on the way is refused, with status 2, as is a
missing DISPLAY or HOME."
here=$(cd "$(dirname "$0")/.." && pwd)
exe=$here/build-windows/vemra.exe
build=yes
case "${1-}" in
--exe)
    [ -f "${2-}" ] || { echo "$0: --exe needs a file: ${2-}" >&2; exit 2; }
    exe=$(realpath "$2") build=
    shift 2
    ;;
-h | --help) echo "$usage"; exit 0 ;;
esac
[ "${1-}" != -- ] || shift
refuse() { echo "$0: $1" >&2; exit 2; }

# Wine turns the arguments into one Windows command line, and the program's
# C runtime turns that into argv in the ANSI code page. Wine takes both from
# the locale: under C.UTF-8, UTF-8 for the arguments and code page 1252 for
# the program, whatever the caller's locale is. A character outside 1252
# would reach the program as "?" or a look-alike; Wine's 1252, unlike
# glibc's, also maps the five bytes that Windows leaves unassigned to
# U+0081, U+008D, U+008F, U+0090 and U+009D, so those pass. Wine ends with
# status 1 on a command line past Windows' limit. Such arguments are
# refused. The length counts the quoting Wine adds: quotes around a word
# with a space or tab, or an empty one, a backslash before each quote, and
# the backslashes before a quote or a closing quote doubled. The program's
# own path comes first, quoted, as Z:\...
export LC_ALL=C.UTF-8
length=$((${#exe} + 4))
for a in "$@"; do
    iconv -f UTF-8 -t UTF-8 <<<"$a" >/dev/null 2>&1 ||
        refuse "cannot pass to the program unchanged, bytes that are not UTF-8: ${a:0:80}"
    iconv -f UTF-8 -t CP1252 <<<"${a//[$'\u0081\u008d\u008f\u0090\u009d']/}" >/dev/null 2>&1 ||
        refuse "cannot pass to the program unchanged, a character outside the Windows code page 1252 that Wine gives the program: ${a:0:80}"
    n=$((${#a} + 1))
    rest=$a
    while [[ $rest =~ (\\*)\"(.*) ]]; do
        n=$((n + ${#BASH_REMATCH[1]} + 1))
        rest=${BASH_REMATCH[2]}
    done
    if [[ -z $a || $a == *[$' \t']* ]]; then
        [[ $a =~ (\\*)$ ]]
        n=$((n + ${#BASH_REMATCH[1]} + 2))
    fi
    length=$((length + n))
done
all="$*"
[ "$length" -le "$limit" ] ||
    refuse "cannot pass to the program unchanged, Wine's command line would be $length characters, past Windows' $limit: ${all:0:80}"

# Wine shows the window on the X display that DISPLAY names; without it,
# Wine's own words on that are among the errors silenced below.
[ -n "${DISPLAY-}" ] || refuse "DISPLAY is not set: Wine shows the window on the X display that DISPLAY names"
[ -n "${WINEPREFIX-}" ] || [ -n "${HOME-}" ] ||
    refuse "neither WINEPREFIX nor HOME is set: the Wine prefix is \$WINEPREFIX, or ~/.wine by default"
prefix=${WINEPREFIX:-$HOME/.wine}
# Wine's own rule, said before anything is made.
[[ $prefix == /* ]] || refuse "the Wine prefix must be an absolute path: $prefix"
[ ! -e "$prefix" ] || [ -d "$prefix" ] || refuse "the Wine prefix is not a folder: $prefix"
tmp=$(mktemp -d)

# Runs a command as a job (see stop), its output in a log shown only if it
# fails; returns its status.
quiet() {
    local status=0
    "$@" >"$tmp/log" 2>&1 </dev/null 9<&- &
    wait $! || status=$?
    [ "$status" -eq 0 ] || { echo "failed (status $status): $*" >&2; tail -n 200 "$tmp/log" >&2; }
    return "$status"
}

# The build decides what is out of date (a fraction of a second when nothing
# is). The first build, which may install packages, says what it does. Its
# scratch files go into the script's folder, which goes when it ends.
if [ -n "$build" ] && [ ! -f "$exe" ]; then
    TMPDIR=$tmp "$here/scripts/build-windows.sh" >&2 &
    wait $!
elif [ -n "$build" ]; then
    TMPDIR=$tmp quiet "$here/scripts/build-windows.sh"
fi

# No Mono or Gecko installer on a new prefix. Silenced: Wine's notes
# on its own stubs (fixme), on the host's set-up (winediag), on host devices
# whose drivers it cannot load (ntoskrnl: Wine 10's Bluetooth driver without
# a system D-Bus) and on COM (ole), which the program does not use: Wine's
# own desktop process, started late on a busy machine, may find the
# session's services already gone when the program has ended. Its other
# errors are kept. The menu entries and file types that Wine registers for
# the desktop go into the prefix, not $HOME.
# No shader cache: on its way out Wine leaves its wineserver first and then
# waits in Mesa's exit handler for the cache's writer thread, which runs at
# the lowest priority; on a busy machine the wineserver kills the process
# (status 137) before that thread gets a CPU.
# Without address randomization (setarch -R): Debian 12's loader has no
# preloader to hold the addresses Windows programs need before the C
# library's heap starts, and the kernel puts the heap anywhere in the 1 GB
# above the loader; where it covers 0x7ffe0000, Windows' shared page, Wine
# ends at once with status 1 and "failed to map the shared user data:
# c0000018". Unrandomized, the heap starts just above the loader. (Debian
# 13's loader is position-independent, its heap beyond 4 GB either way.)
wine=(setarch -R "$wine_loader")
export WINEPREFIX=$prefix
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES-mscoree,mshtml=}
export WINEDEBUG=${WINEDEBUG-fixme-all,err-winediag,err-ntoskrnl,err-ole}
export XDG_DATA_HOME=$prefix/xdg/data XDG_CONFIG_HOME=$prefix/xdg/config
export MESA_SHADER_CACHE_DISABLE=true
# wineboot makes a new prefix. Until it is done the prefix carries a mark,
# and a prefix so marked, whose making was cut short, is made again: wineboot
# cannot finish one that lacks its DLLs. A folder that was there before and
# not empty gets no mark, so that the script never removes it. One run at a
# time sets the prefix up, holding a lock on its folder (which stays while
# its contents are made again); another waits for it. Wine's processes do
# not inherit the lock.
unfinished=$prefix/.vemra-unfinished
mkdir -p "$prefix"
exec 9<"$prefix"
flock 9 &
wait $!
[ ! -e "$unfinished" ] || find "$prefix" -mindepth 1 -delete
if [ ! -f "$prefix/system.reg" ]; then
    making=yes
    [ -n "$(ls -A "$prefix")" ] || : >"$unfinished"
    quiet "${wine[@]}" wineboot -i
    rm -f "$unfinished"
    making=
fi
# Windows programs get Wine's copy of the Unix environment, DISPLAY too, and
# freeglut for Windows opens the display device that DISPLAY names, warning
# when there is none such as ":0". HKCU\Environment overrides the copy on the
# Windows side only: "DISPLAY" is the name of Windows' own display. Wine
# itself still reads the Unix DISPLAY, in this process and its children.
# The processes that Wine starts for a session (wineboot, the services, the
# device hosts, the desktop) take their environment from there too, while
# the program takes WINEDEBUG from this script: those get the errors of the
# module channel silenced besides. Wine 10's device host for HID loads
# zlib1.dll, the one Wine DLL with thread-local storage, while it starts
# threads, and the loader's walk of its threads then meets one that has no
# TEB yet and prints "err:module:alloc_tls_slot NtQueryInformationThread
# failed". The program's own loader errors, a missing DLL's, are kept.
wined=yes
session_debug=$WINEDEBUG,err-module
environment=$(sed -n '/^\[Environment\]/,/^$/p' "$prefix/user.reg" 2>/dev/null) || true
grep -qxF '"DISPLAY"="DISPLAY"' <<<"$environment" ||
    quiet "${wine[@]}" reg add 'HKCU\Environment' /v DISPLAY /d DISPLAY /f
grep -qxF "\"WINEDEBUG\"=\"$session_debug\"" <<<"$environment" ||
    quiet "${wine[@]}" reg add 'HKCU\Environment' /v WINEDEBUG /d "$session_debug" /f
exec 9<&-

# Wine runs the program in its own process, the script's job. Only this
# program ends on a signal: the prefix's other programs and its wineserver
# stay, and the wineserver ends the prefix's services once none is left.
"${wine[@]}" "$exe" "$@" <&0 &
wait $!
