#!/usr/bin/env bash
# Runs the Windows build, build-windows/vemra.exe, under Wine as the tests do,
# building it first if needed. Arguments go to the program; exits with its
# status. The Wine prefix is $WINEPREFIX, or Wine's default ~/.wine, made on
# first use.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
exe=$here/build-windows/vemra.exe
# The build decides what is out of date (a fraction of a second when nothing
# is). The first build, which may install packages, says what it does; later
# ones say something only if they fail.
if [ ! -f "$exe" ]; then
    "$here/scripts/build-windows.sh" >&2
else
    log=$(mktemp)
    "$here/scripts/build-windows.sh" >"$log" 2>&1 || { cat "$log" >&2; rm -f "$log"; exit 1; }
    rm -f "$log"
fi

# The wine64 loader itself: Debian's `wine` wrapper prints that wine32 is
# missing. No Mono or Gecko installer on a new prefix. Wine's notes on its
# own stubs (fixme), on the host's set-up (winediag) and on host devices
# whose drivers it cannot load (ntoskrnl: Wine 10's Bluetooth driver without
# a system D-Bus) silenced, its errors kept. The menu entries and file types that Wine registers for the desktop
# go into the prefix, not into $HOME.
wine=/usr/lib/wine/wine64
prefix=${WINEPREFIX:-$HOME/.wine}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES-mscoree,mshtml=}
export WINEDEBUG=${WINEDEBUG-fixme-all,err-winediag,err-ntoskrnl}
export XDG_DATA_HOME=$prefix/xdg/data XDG_CONFIG_HOME=$prefix/xdg/config
if [ ! -f "$prefix/system.reg" ]; then
    log=$(mktemp)
    "$wine" wineboot -i >"$log" 2>&1 || { cat "$log" >&2; rm -f "$log"; exit 1; }
    rm -f "$log"
fi

# freeglut for Windows reads DISPLAY as the name of a display device, so cmd
# removes it on the Windows side only (Wine itself needs it), then starts
# the program by its path on drive Z:, which is /. "DISPLAY=&&" is one word:
# with a space before && the variable would be set to a space. Wine quotes
# the words that hold spaces or quotes; cmd would still act on & | < > ^ in
# a word that has neither, so such words are refused.
for a in "$@"; do
    case "$a" in
    *[\&\|\<\>^]*) echo "$0: cannot pass an argument with & | < > ^ through cmd: $a" >&2; exit 2 ;;
    esac
done
exec "$wine" cmd /c set 'DISPLAY=&&' "Z:${exe//\//\\}" "$@"
