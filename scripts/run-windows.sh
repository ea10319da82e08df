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

usage="usage: scripts/run-windows.sh [--exe FILE] [--] [ARGUMENT...]
Runs build-windows/vemra.exe under Wine with the arguments, building it first
if needed; with --exe, runs FILE as it is instead. The Wine prefix is
\$WINEPREFIX, or Wine's default ~/.wine, made on first use.
An argument Wine would change on the way is refused, with status 2, as is a
missing DISPLAY or HOME."
refuse() { echo "$0: $1" >&2; exit 2; }
arguments=("$@")
case $0 in */*) here=${0%/*}/.. ;; *) here=.. ;; esac
exe=$here/build-windows/vemra.exe build=yes
case "${1-}" in
--exe) [ -f "${2-}" ] || refuse "--exe needs a file: ${2-}"; exe=$2 build=; shift 2 ;;
-h | --help) echo "$usage"; exit 0 ;;
esac
[ "${1-}" != -- ] || shift
# Wine shows the window on the X display that DISPLAY names; without it,
# Wine's own words on that are among the errors silenced below.
[ -n "${DISPLAY-}" ] || refuse "DISPLAY is not set: Wine shows the window on the X display that DISPLAY names"
[ -n "${WINEPREFIX-}" ] || [ -n "${HOME-}" ] ||
    refuse "neither WINEPREFIX nor HOME is set: the Wine prefix is \$WINEPREFIX, or ~/.wine by default"
prefix=${WINEPREFIX:-$HOME/.wine}
# Wine's own rule, said before anything is made.
[[ $prefix == /* ]] || refuse "the Wine prefix must be an absolute path: $prefix"
[ ! -e "$prefix" ] || [ -d "$prefix" ] || refuse "the Wine prefix is not a folder: $prefix"

# The rest runs under wine-run (scripts/wine-run.cpp, built beside the
# program): on SIGINT, SIGHUP or SIGTERM it ends the rest and exits with
# 128 + the signal, and it ends the Wine session that the run leaves unless
# another program uses it. The first build comes before it, being its own.
run=$here/build-windows/wine-run
if [ -z "${VEMRA_RUN_WINDOWS_SUPERVISED-}" ]; then
    [ -x "$run" ] || [ -z "$build" ] || "$here/scripts/build-windows.sh" >&2
    [ -x "$run" ] || refuse "$run is missing: run scripts/build-windows.sh"
    exec "$run" "$wineserver" "$prefix" "$BASH" "$0" ${arguments[@]+"${arguments[@]}"}
fi
# shellcheck source=scripts/lib.sh
. "$here/scripts/lib.sh"
# The build decides what is out of date (a fraction of a second when
# nothing is); the first build, which may install packages, says what it does.
if [ -n "$build" ] && [ -f "$exe" ]; then quietly "$here/scripts/build-windows.sh" </dev/null; fi
[ -z "$build" ] || [ -f "$exe" ] || "$here/scripts/build-windows.sh" >&2
exe=$(realpath "$exe")

# Wine turns the arguments into one Windows command line, and the program's
# C runtime turns that into argv in the ANSI code page. Wine takes both from
# the locale: under C.UTF-8, UTF-8 for the arguments and code page 1252 for
# the program, whatever the caller's locale is. A character outside 1252
# would reach the program as "?" or a look-alike; Wine's 1252, unlike
# glibc's, also maps the five bytes that Windows leaves unassigned to
# U+0081, U+008D, U+008F, U+0090 and U+009D, so those pass. Wine ends with
# status 1 on a command line past Windows' limit. Such arguments are refused.
export LC_ALL=C.UTF-8
for a in "$@"; do
    iconv -f UTF-8 -t UTF-8 <<<"$a" >/dev/null 2>&1 ||
        refuse "cannot pass to the program unchanged, bytes that are not UTF-8: ${a:0:80}"
    iconv -f UTF-8 -t CP1252 <<<"${a//[$'\u0081\u008d\u008f\u0090\u009d']/}" >/dev/null 2>&1 ||
        refuse "cannot pass to the program unchanged, a character outside the Windows code page 1252 that Wine gives the program: ${a:0:80}"
done
length=$("$run" --length "$exe" "$@") all="$*"
[ "$length" -le "$limit" ] ||
    refuse "cannot pass to the program unchanged, Wine's command line would be $length characters, past Windows' $limit: ${all:0:80}"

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
# Without TMPDIR: Debian 13's Wine 10 aborts with "free(): invalid pointer"
# as it starts a prefix's server whenever TMPDIR is set, even to /tmp. Its
# folder for the server is then in /tmp, on Debian 12 too.
unset TMPDIR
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
flock 9
[ ! -e "$unfinished" ] || find "$prefix" -mindepth 1 -delete
if [ ! -f "$prefix/system.reg" ]; then
    [ -n "$(ls -A "$prefix")" ] || : >"$unfinished"
    quietly "${wine[@]}" wineboot -i 9<&- </dev/null
    rm -f "$unfinished"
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
session_debug=$WINEDEBUG,err-module
environment=$(sed -n '/^\[Environment\]/,/^$/p' "$prefix/user.reg" 2>/dev/null) || true
for entry in DISPLAY=DISPLAY "WINEDEBUG=$session_debug"; do
    grep -qxF "\"${entry%%=*}\"=\"${entry#*=}\"" <<<"$environment" ||
        quietly "${wine[@]}" reg add 'HKCU\Environment' /v "${entry%%=*}" /d "${entry#*=}" /f 9<&- </dev/null
done
exec 9<&-

# The program runs as this script's child, so that wine-run tells it from
# the session that Wine starts beside it.
"${wine[@]}" "$exe" "$@"
