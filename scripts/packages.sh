# shellcheck shell=bash
# Installs the Debian packages that the scripts need, and names them.
# Sourced by run.sh, test.sh, the build scripts and the benchmark; run as a
# script by ensure_packages itself, to install under a lock (at the end).
_packages_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/lib.sh
. "$_packages_dir/lib.sh"

# ensure_packages [--no-install-recommends] [--for TEXT] PACKAGE...
# Installs the named packages that are not installed yet; does nothing when
# all of them are. --no-install-recommends leaves their recommended
# packages out; --for says what they are for in the progress lines.
ensure_packages() {
    local options=() purpose=
    local consumed=0
    _read_options "$@"
    shift "$consumed"
    local missing
    _missing_packages "$@"
    [ ${#missing[@]} -eq 0 ] && return 0
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "Please install the equivalents of: ${missing[*]}" >&2
        return 1
    fi
    # Runs of these scripts from any clone install one at a time; a run that
    # waited finds the packages the other one installed.
    locked "${TMPDIR:-/tmp}/vemra-apt-$(id -u).lock" "another run that is installing packages" \
        bash "$_packages_dir/packages.sh" install "${options[@]}" ${purpose:+--for "$purpose"} "$@"
    # apt's package lists are now fresh for the rest of this run.
    export VEMRA_APT_UPDATED=1
}

# Sets options and purpose from the options before the package names, and
# consumed to the number of arguments they took.
_read_options() {
    while [ $# -gt 0 ]; do
        case "$1" in
        --no-install-recommends) options+=("$1"); shift; consumed=$((consumed + 1)) ;;
        --for) purpose=$2; shift 2; consumed=$((consumed + 2)) ;;
        *) break ;;
        esac
    done
}

# Sets missing to the named packages that are not installed, each once.
_missing_packages() {
    local pkg
    local -A seen=()
    missing=()
    for pkg in "$@"; do
        [ -n "${seen[$pkg]-}" ] && continue
        seen[$pkg]=1
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
}

# Sets count and size to what installing the missing packages takes: the
# packages of apt's simulation (its "Inst" lines) and the sum of their
# Installed-Size fields; fails with apt's words if it cannot install them.
_apt_plan() {
    local plan new
    if ! plan=$(LC_ALL=C apt-get -o Debug::NoLocking=1 -s install "$@" 2>&1); then
        echo "apt-get cannot install ${missing[*]}:" >&2
        echo "$plan" >&2
        return 1
    fi
    mapfile -t new < <(awk '$1 == "Inst" { print $2 }' <<<"$plan")
    count=${#new[@]}
    [ "$count" -gt 0 ] || { size="0 MiB"; return 0; }
    size=$(apt-cache show --no-all-versions "${new[@]}" |
        awk '$1 == "Installed-Size:" { kib += $2 } END { m = kib / 1024; printf(m < 10 ? "%.1f MiB" : "%.0f MiB", m) }')
}

# _with_progress LOG COMMAND...: runs apt-get, its output added to LOG, with
# a line every 10 s so that a long step shows it is alive: the time, and how
# far apt says it has fetched and installed, from the lines that
# APT::Status-Fd=2 (set in _install) adds to its output ("dlstatus:ID:PERCENT:…",
# "pmstatus:PACKAGE:PERCENT:…"; PACKAGE may hold a colon before its
# architecture).
_with_progress() {
    local log=$1 status=0
    shift
    local skip
    skip=$(wc -l <"$log")
    (
        t=0
        while sleep 2; do
            t=$((t + 2))
            [ $((t % 10)) -eq 0 ] || continue
            tail -n +$((skip + 1)) "$log" | awk -F: -v t="$t" '
                $1 == "dlstatus" { fetched = $3 }
                $1 == "pmstatus" { for (i = 3; i <= NF; i++) if ($i ~ /^[0-9.]+$/) { installed = $i; break } }
                END {
                    line = sprintf("  … %d s", t)
                    if (fetched != "") line = line sprintf(": %.0f %% fetched", fetched)
                    if (installed != "") line = line sprintf("%s %.0f %% installed", fetched != "" ? "," : ":", installed)
                    print line
                }' >&2
        done
    ) &
    local ticker=$!
    "$@" >>"$log" 2>&1 || status=$?
    kill "$ticker" 2>/dev/null
    wait "$ticker" 2>/dev/null || true
    return "$status"
}

# apt's log without the status lines that _with_progress reads.
_show_log() { grep -Ev '^(dl|pm)status:' "$1" >&2 || true; }

# packages.sh install [OPTIONS] PACKAGE...: what ensure_packages runs under
# its lock. Decides again what is missing, since a run it waited for may
# have installed it; updates apt's lists once per run; installs.
_install() {
    local options=() purpose=
    local consumed=0
    _read_options "$@"
    shift "$consumed"
    local missing count size
    _missing_packages "$@"
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    local apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get -q -o DPkg::Lock::Timeout=600
        -o APT::Status-Fd=2)
    # apt's own account goes to a log, shown whole when something fails.
    local log status=0
    log=$(mktemp)
    if [ -z "${VEMRA_APT_UPDATED-}" ]; then
        echo "Updating apt's package lists …" >&2
        _with_progress "$log" "${apt[@]}" update || status=$?
    fi
    if [ $status -eq 0 ] && _apt_plan "${options[@]}" "${missing[@]}"; then
        echo "Installing ${count:-?} packages${purpose:+ for $purpose} (about ${size:-? MiB}): ${missing[*]} …" >&2
        _with_progress "$log" "${apt[@]}" install -y "${options[@]}" "${missing[@]}" || status=$?
        [ $status -eq 0 ] || { echo "apt-get failed; its log:" >&2; _show_log "$log"; }
    else
        [ $status -eq 0 ] || { echo "apt-get update failed; its log:" >&2; _show_log "$log"; }
        status=1
    fi
    rm -f "$log"
    return $status
}

# The packages, by what needs them.
# shellcheck disable=SC2034 # each list is used by a script that sources this file
{
    # What building the program needs. Every name in these lists exists in
    # Debian 12 and 13. freeglut3-dev, a transitional package for libglut-dev
    # in both, is named because Ubuntu 22.04 has no libglut-dev.
    BUILD_PACKAGES=(cmake make g++ freeglut3-dev libglu1-mesa-dev)
    # What building the test harness and the tests needs, for any platform.
    HARNESS_PACKAGES=(libgtest-dev libx11-dev libgl-dev libpng-dev nlohmann-json3-dev)
    # What the desktop tests, Linux and Windows, need to run: private X servers
    # with Mesa's software GL, and a window manager.
    DESKTOP_PACKAGES=(xvfb xauth libgl1-mesa-dri openbox wmctrl)
    # What the Linux tests and gates need as well: the GL tracer, the debugger
    # that sets the vertex count, the static analysers, the formatter and the
    # shell scripts' checker.
    LINUX_TEST_PACKAGES=(apitrace gdb cppcheck clang-tidy clang-format shellcheck)
    # What the Windows cross-build and its tests under Wine need as well
    # (dpkg-dev unpacks and checks freeglut's source package, whose lists are
    # signed with the keys in debian-archive-keyring).
    # rsvg-convert and icotool make the program's icon from its SVG.
    WINDOWS_PACKAGES=(cmake make g++ g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 dpkg-dev debian-archive-keyring wine
        wine64 librsvg2-bin icoutils)
    # What the arm64 cross-build and its tests need as well
    # (scripts/build-arm64.sh): the cross compiler, mmdebstrap to unpack the
    # arm64 libraries into a root of their own, and qemu's user-mode
    # emulator, which runs the program there. Without their recommended
    # packages: qemu-user's would register binfmt handlers for the whole
    # machine, which the tests do not need.
    ARM64_PACKAGES=(g++-aarch64-linux-gnu mmdebstrap qemu-user)
    # What building the web page needs (scripts/build-web.sh). Emscripten's
    # recommended packages are not needed.
    WEB_PACKAGES=(cmake make emscripten)
    # What testing the page needs: the browsers (WebKitGTK's WebDriver brings
    # MiniBrowser with libwebkit2gtk-4.1-0), a private X server with Mesa's
    # software GL for Firefox's and WebKit's WebGL, and node with npm for the
    # driver (tests/browser). A node that brings its own npm counts as both.
    BROWSER_PACKAGES=(chromium firefox-esr webkit2gtk-driver xvfb xauth libgl1-mesa-dri)
    command -v npm >/dev/null 2>&1 || BROWSER_PACKAGES+=(nodejs npm)
    # What making the Debian packages needs (scripts/package.sh deb):
    # dpkg-buildpackage, and debian/control's Build-Depends, which it checks.
    DEB_PACKAGES=(dpkg-dev debhelper cmake libglut-dev libglu1-mesa-dev)
    # What the Windows zip needs besides the Windows build: zip.
    ZIP_PACKAGES=(zip)
    # What the release files' tests need as well: the package, launcher and
    # metainfo checkers, unzip, icoutils to read the Windows program's
    # resources, and mmdebstrap for the root in which they install the package.
    PACKAGE_TEST_PACKAGES=(lintian desktop-file-utils appstream unzip icoutils mmdebstrap)
}

if [ "${BASH_SOURCE[0]}" = "$0" ] && [ "${1-}" = install ]; then
    set -euo pipefail
    shift
    _install "$@"
fi
