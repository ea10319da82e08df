#!/usr/bin/env bash
# Runs the Windows build under Wine, as the tests do, and exits with its
# status; the one place that says how Wine runs it.
usage="usage: scripts/run-windows.sh [--exe FILE] [--] [ARGUMENT...]
Runs build-windows/vemra.exe under Wine with the arguments, building it first
if needed; with --exe, runs FILE as it is instead. The Wine prefix is
\$WINEPREFIX, or Wine's default ~/.wine, made on first use.
An argument Wine would change on the way is refused, with status 2."
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib.sh
. "$here/scripts/lib.sh"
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

# Wine turns the arguments into one Windows command line, and the program's
# C runtime turns that into argv in the ANSI code page. Wine takes both from
# the locale: under C.UTF-8, UTF-8 for the arguments and code page 1252 for
# the program, whatever the caller's locale is. A character outside 1252
# would reach the program as "?" or a look-alike, and Wine ends with status 1
# on a command line of 32,767 characters or more; such arguments are
# refused. The length counts the quoting Wine adds: quotes around a word
# with a space or tab, or an empty one, a backslash before each quote, and
# the backslashes before a quote or a closing quote doubled. The program's
# own path comes first, quoted, as Z:\...
export LC_ALL=C.UTF-8
refuse() { echo "$0: cannot pass to the program unchanged, $1: ${2:0:80}" >&2; exit 2; }
length=$((${#exe} + 4))
for a in "$@"; do
    iconv -f UTF-8 -t CP1252 <<<"$a" >/dev/null 2>&1 ||
        refuse "a character outside the Windows code page 1252 that Wine gives the program" "$a"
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
[ "$length" -lt 32767 ] || refuse "Wine's command line would be $length characters, 32,767 or more" "$*"

# The build decides what is out of date (a fraction of a second when nothing
# is). The first build, which may install packages, says what it does.
if [ -n "$build" ] && [ ! -f "$exe" ]; then
    "$here/scripts/build-windows.sh" >&2
elif [ -n "$build" ]; then
    quietly "$here/scripts/build-windows.sh"
fi

# The wine64 loader itself: Debian's `wine` wrapper prints that wine32 is
# missing. No Mono or Gecko installer on a new prefix. Silenced: Wine's notes
# on its own stubs (fixme), on the host's set-up (winediag) and on host
# devices whose drivers it cannot load (ntoskrnl: Wine 10's Bluetooth driver
# without a system D-Bus); its errors are kept. The menu entries and file
# types that Wine registers for the desktop go into the prefix, not $HOME.
wine=/usr/lib/wine/wine64
prefix=${WINEPREFIX:-$HOME/.wine}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES-mscoree,mshtml=}
export WINEDEBUG=${WINEDEBUG-fixme-all,err-winediag,err-ntoskrnl}
export XDG_DATA_HOME=$prefix/xdg/data XDG_CONFIG_HOME=$prefix/xdg/config
[ -f "$prefix/system.reg" ] || quietly "$wine" wineboot -i
# Windows programs get Wine's copy of the Unix environment, DISPLAY too, and
# freeglut for Windows opens the display device that DISPLAY names, warning
# when there is none such as ":0". HKCU\Environment overrides the copy on the
# Windows side only: "DISPLAY" is the name of Windows' own display. Wine
# itself still reads the Unix DISPLAY, in this process and its children.
sed -n '/^\[Environment\]/,/^$/p' "$prefix/user.reg" 2>/dev/null | grep -qx '"DISPLAY"="DISPLAY"' ||
    quietly "$wine" reg add 'HKCU\Environment' /v DISPLAY /d DISPLAY /f

# Wine runs the program in its own process, here a child of the script. On
# SIGINT Wine ends nothing for a GUI program, so the script ends it, and on
# SIGTERM and SIGHUP as well, which reach only the script when sent to its
# PID; then the script exits with 128 + the signal, as a shell reports it.
# Only this program ends: the prefix's other programs and its wineserver
# stay, and the wineserver ends the prefix's services once none is left.
child=
stop() {
    [ -z "$child" ] || { kill -TERM "$child" 2>/dev/null; wait "$child" || true; }
    exit $((128 + $1))
}
trap 'stop 2' INT
trap 'stop 1' HUP
trap 'stop 15' TERM
"$wine" "$exe" "$@" <&0 &
child=$!
wait "$child"
