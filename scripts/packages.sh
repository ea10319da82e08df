# Installs the Debian or Ubuntu packages named as arguments that are not
# installed yet; does nothing when all of them are. Options, before the
# names: --no-install-recommends leaves their recommended packages out;
# --for TEXT says what they are for in the progress lines. Sourced by run.sh,
# test.sh and the build scripts.
ensure_packages() {
    local options=() purpose=
    while [ $# -gt 0 ]; do
        case "$1" in
        --no-install-recommends) options+=("$1"); shift ;;
        --for) purpose=$2; shift 2 ;;
        *) break ;;
        esac
    done
    local missing
    _missing_packages "$@"
    [ ${#missing[@]} -eq 0 ] && return 0
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "Please install the equivalents of: ${missing[*]}" >&2
        return 1
    fi
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    local apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get -q -o DPkg::Lock::Timeout=600)
    # Runs of these scripts from any clone install one at a time; a run that
    # waited finds the packages the other one installed. apt and the ticker
    # do not inherit the lock, so that a daemon a package starts cannot keep it.
    local lock_fd
    exec {lock_fd}>"${TMPDIR:-/tmp}/vemra-apt-$(id -u).lock"
    flock -n "$lock_fd" || { echo "Waiting for another run that is installing packages …" >&2; flock "$lock_fd"; }
    _missing_packages "$@"
    if [ ${#missing[@]} -ne 0 ]; then
        # apt's own account goes to a log, shown whole when something fails.
        local log status=0
        log=$(mktemp)
        echo "Updating apt's package lists …" >&2
        _apt_progress "$log" 0 0 {lock_fd}>&- &
        local ticker=$!
        "${apt[@]}" update >"$log" 2>&1 {lock_fd}>&- || status=$?
        kill "$ticker" 2>/dev/null
        wait "$ticker" 2>/dev/null || true
        if [ $status -eq 0 ]; then
            # apt's own count and size, from a dry run that needs no lock.
            local plan count size
            plan=$(LC_ALL=C apt-get -o Debug::NoLocking=1 install --assume-no "${options[@]}" "${missing[@]}" 2>&1 || true)
            if grep -q '^E: ' <<<"$plan"; then
                echo "apt-get cannot install ${missing[*]}:" >&2
                echo "$plan" >&2
                rm -f "$log"
                exec {lock_fd}>&-
                return 1
            fi
            count=$(sed -n 's/.* \([0-9]*\) newly installed.*/\1/p' <<<"$plan")
            size=$(sed -n 's/^After this operation, \(.*\) of additional disk space will be used.*/\1/p' <<<"$plan")
            echo "Installing ${count:-?} packages${purpose:+ for $purpose} (about ${size:-? MB}): ${missing[*]} …" >&2
            _apt_progress "$log" "$(wc -l <"$log")" "${count:-0}" {lock_fd}>&- &
            ticker=$!
            "${apt[@]}" install -y "${options[@]}" "${missing[@]}" >>"$log" 2>&1 {lock_fd}>&- || status=$?
            kill "$ticker" 2>/dev/null
            wait "$ticker" 2>/dev/null || true
        fi
        [ $status -eq 0 ] || { echo "apt-get failed; its log:" >&2; cat "$log" >&2; }
        rm -f "$log"
        [ $status -eq 0 ] || { exec {lock_fd}>&-; return 1; }
    fi
    exec {lock_fd}>&-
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

# Every 10 s while apt works, one line, so that a long step shows it is
# alive: while it installs $3 packages, how many of them its log (past its
# first $2 lines) says it has fetched, unpacked and set up; with $3 at 0 (an
# update) only the time.
_apt_progress() {
    local log=$1 skip=$2 total=$3 t=0
    count() { tail -n +$((skip + 1)) "$log" | grep -c "$1"; }
    while sleep 2; do
        t=$((t + 2))
        [ $((t % 10)) -eq 0 ] || continue
        if [ "$total" -eq 0 ]; then
            printf '  … %d s\n' "$t" >&2
        else
            printf '  … %d s: %d of %d fetched, %d unpacked, %d set up\n' "$t" "$(count '^Get:')" "$total" \
                "$(count '^Unpacking ')" "$(count '^Setting up ')" >&2
        fi
    done
}

# What building the program needs.
BUILD_PACKAGES=(cmake make g++ freeglut3-dev libglu1-mesa-dev)
# What building the test harness and the tests needs, for any platform.
HARNESS_PACKAGES=(libgtest-dev libx11-dev libgl-dev libpng-dev)
# What the desktop tests, Linux and Windows, need to run: private X servers
# with Mesa's software GL, and a window manager.
DESKTOP_PACKAGES=(xvfb xauth libgl1-mesa-dri openbox wmctrl)
# What the Linux tests and gates need as well: the GL tracer, the debugger
# that sets the vertex count, the static analysers and the formatter.
LINUX_TEST_PACKAGES=(apitrace gdb cppcheck clang-tidy clang-format)
# What the Windows cross-build and its tests under Wine need as well
# (dpkg-dev unpacks and checks freeglut's source package).
WINDOWS_PACKAGES=(cmake make g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 dpkg-dev wine wine64)
# What building the web page needs (scripts/build-web.sh). Emscripten's
# recommended packages are not needed.
WEB_PACKAGES=(cmake make emscripten)
# What testing the page needs: the browsers (WebKitGTK's WebDriver brings
# MiniBrowser with libwebkit2gtk-4.1-0), a private X server with Mesa's
# software GL for Firefox's and WebKit's WebGL, and node with npm for the
# driver (tests/browser). A node that brings its own npm counts as both. The
# same names on Debian 12 and 13.
BROWSER_PACKAGES=(chromium firefox-esr webkit2gtk-driver xvfb xauth libgl1-mesa-dri)
command -v npm >/dev/null 2>&1 || BROWSER_PACKAGES+=(nodejs npm)
