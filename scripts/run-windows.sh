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

# What Wine would change on the way to the program's argv is refused: bytes
# that are not UTF-8, a character outside the code page 1252 that Wine gives
# the program under C.UTF-8 (but for the five that Windows leaves unassigned
# and Wine passes), a command line past Windows' limit.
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

# How Wine runs the program; docs/windows.md says why each is so. No
# address randomization, no Mono or Gecko installer, Wine's notes and the
# errors it prints for its own stubs, host set-up, unloadable drivers and
# COM silenced, its desktop's files in the prefix, no shader cache, and no
# TMPDIR (with which Debian 13's Wine aborts).
wine=(setarch -R "$wine_loader")
export WINEPREFIX=$prefix
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES-mscoree,mshtml=}
export WINEDEBUG=${WINEDEBUG-fixme-all,err-winediag,err-ntoskrnl,err-ole}
export XDG_DATA_HOME=$prefix/xdg/data XDG_CONFIG_HOME=$prefix/xdg/config
export MESA_SHADER_CACHE_DISABLE=true
unset TMPDIR
# One run at a time makes a new prefix, holding a lock on its folder, which
# Wine's processes do not inherit. A prefix whose making was cut short is
# marked, emptied and made again; a folder that held files before is never
# marked, so never emptied.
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
# The Windows side's environment (HKCU\Environment): DISPLAY names Windows'
# own display for freeglut, and Wine's own processes of the session take
# the script's WINEDEBUG with the loader's errors silenced besides.
session_debug=$WINEDEBUG,err-module
environment=$(sed -n '/^\[Environment\]/,/^$/p' "$prefix/user.reg" 2>/dev/null) || true
for entry in DISPLAY=DISPLAY "WINEDEBUG=$session_debug"; do
    grep -qxF "\"${entry%%=*}\"=\"${entry#*=}\"" <<<"$environment" ||
        quietly "${wine[@]}" reg add 'HKCU\Environment' /v "${entry%%=*}" /d "${entry#*=}" /f 9<&- </dev/null
done
exec 9<&-

# The program runs as the script's child, so that wine-run tells it from
# the session that Wine starts beside it.
"${wine[@]}" "$exe" "$@"
