#!/usr/bin/env bash
# Installs what is missing, builds Vemra and runs its tests, for every
# platform or for those named: each desktop test on a private Xvfb, the
# Windows program under Wine, the page in Chromium, Firefox and WebKitGTK.
# The arm64 build runs under qemu's user-mode emulator. Needs no display;
# exits with ctest's status.
set -euo pipefail
cd "$(dirname "$0")"
usage="usage: ./test.sh [linux] [windows] [web] [package] [arm64]
Installs what the named platforms need, builds for them and runs their tests;
with no platform named, every platform (what CI runs).
  linux    the Linux program on Xvfb, its GL trace, sanitizers and the gates
  windows  the MinGW-w64 cross-build under Wine
  web      the Emscripten page in Chromium, Firefox and WebKitGTK
  package  the release files (scripts/package.sh); in a throw-away root,
           installs the Debian package with apt, upgrades it, starts it,
           reads its manual and purges it
  arm64    the program cross-built for 64-bit ARM, its window and frame tests
           under qemu-aarch64 (nothing of the machine's own changes)"
platforms=()
for a in "$@"; do
    case "$a" in
    linux | windows | web | package | arm64) [[ " ${platforms[*]-} " == *" $a "* ]] || platforms+=("$a") ;;
    -h | --help) echo "$usage"; exit 0 ;;
    *) printf '%s\n%s\n' "./test.sh: no platform or option \"$a\"" "$usage" >&2; exit 2 ;;
    esac
done
# What cannot run on this machine, and why: none named gives the rest.
declare -A cannot=()
machine=$(uname -m)
if [ "$machine" != x86_64 ]; then
    cannot[windows]="the Windows build runs under Wine for x86-64, which this $machine machine cannot run"
    cannot[arm64]="it is the Linux build under an emulator on x86-64; here the linux tests run the program natively"
fi
if [ ${#platforms[@]} -eq 0 ]; then
    for p in linux windows web package arm64; do
        if [ -n "${cannot[$p]-}" ]; then echo "== not on this machine: $p: ${cannot[$p]}"; else platforms+=("$p"); fi
    done
fi
for p in "${platforms[@]}"; do
    [ -z "${cannot[$p]-}" ] || { echo "./test.sh: not on this machine: $p: ${cannot[$p]}" >&2; exit 2; }
done
wants() { [[ " ${platforms[*]} " == *" $1 "* ]]; }
list=${platforms[*]}
list=${list// /, }

# shellcheck source=scripts/packages.sh
. scripts/packages.sh
# One run at a time per clone: they share build/, build-windows/ and
# build-web/, and a test run's fixtures (the Wine template) live in build/.
hold_lock build/.test.lock "another ./test.sh in this clone" "$PWD/test.sh" "$@"

need=("${BUILD_PACKAGES[@]}" "${HARNESS_PACKAGES[@]}")
wants linux && need+=("${DESKTOP_PACKAGES[@]}" "${LINUX_TEST_PACKAGES[@]}")
wants windows && need+=("${DESKTOP_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}")
wants web && need+=("${BROWSER_PACKAGES[@]}")
wants package && need+=("${DESKTOP_PACKAGES[@]}" "${PACKAGE_TEST_PACKAGES[@]}")
wants arm64 && need+=("${DESKTOP_PACKAGES[@]}")
echo "== packages for $list"
ensure_packages --for "$list" "${need[@]}"
# Emscripten without its recommended packages, in a call of its own.
wants web && ensure_packages --no-install-recommends --for web "${WEB_PACKAGES[@]}"

if wants windows; then
    echo "== build for Windows"
    scripts/build-windows.sh
fi
if wants arm64; then
    echo "== build for arm64"
    scripts/build-arm64.sh
fi
if wants web; then
    echo "== build for the web"
    scripts/build-web.sh
    # The page's tests drive the browsers with the modules its lockfile pins.
    npm_modules tests/browser
fi

if wants package; then
    echo "== the release files"
    scripts/package.sh
fi

echo "== build (warnings are errors)"
# The tests' configuration (CMakePresets.json). The named platforms' tests
# are registered even if their build is missing, so that they fail rather
# than go unrun.
cmake --preset tests "-DVEMRA_TEST_PLATFORMS=$(IFS=';'; echo "${platforms[*]}")"
cmake --build --preset tests -j "$(nproc)"

echo "== tests for $list"
# Every named platform must have tests to run: none of them may pass unrun.
for p in "${platforms[@]}"; do
    n=$(ctest --preset tests -N -L "^$p\$" | sed -n 's/^Total Tests: //p')
    [ "${n:-0}" -gt 0 ] || {
        echo "no $p tests are registered in build/: configure built no tests, as its \"not found\" lines" \
            "above say. Install what they name (HARNESS_PACKAGES in scripts/packages.sh), or remove build/" \
            "and run ./test.sh $p again." >&2
        exit 1
    }
done
# Each run's pictures alone: none of an earlier run's are left. A failing
# run ends with each distinct failure once, and where its pictures are.
rm -rf build/test-pictures
status=0
ctest --preset tests -j "$(nproc)" -L "^($(IFS='|'; echo "${platforms[*]}"))\$" || status=$?
[ "$status" -eq 0 ] || build/tests/vemra_run_summary build/test-pictures build/Testing/Temporary
exit "$status"
