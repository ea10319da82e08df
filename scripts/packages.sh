# Installs the Debian or Ubuntu packages named as arguments that are not
# installed yet; does nothing when all of them are. Sourced by run.sh and test.sh.
ensure_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "Please install the equivalents of: ${missing[*]}" >&2
        return 1
    fi
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}" >&2
    # apt's own account goes to a log, shown only when something fails.
    local log
    log=$(mktemp)
    if ! { "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q &&
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"; } >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        rm -f "$log"
        return 1
    fi
    rm -f "$log"
}

# What building the program needs.
BUILD_PACKAGES=(cmake make g++ freeglut3-dev libglu1-mesa-dev)
# What the tests, the gates and the screenshot need as well.
TEST_PACKAGES=(libgtest-dev libx11-dev libgl-dev zlib1g-dev xvfb xauth libgl1-mesa-dri apitrace gdb openbox wmctrl
    cppcheck clang-tidy clang-format)
# What the Windows cross-build and its tests under Wine need as well
# (dpkg-dev unpacks and checks freeglut's source package).
WINDOWS_PACKAGES=(cmake make g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 dpkg-dev wine wine64)
