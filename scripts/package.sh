#!/usr/bin/env bash
# Makes the release files that are named, all of them by default, in dist/,
# with dist/SHA256SUMS over every file there. Installs only what the named
# files need. What each file holds: docs/installing.md.
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: scripts/package.sh [deb] [windows] [web]
Makes the named release files in dist/ (all three when none is named), and
dist/SHA256SUMS:
  deb      the Debian source package (vemra_<version>.dsc, .tar.xz) and the
           binary package vemra_<version>_<arch>.deb, with dpkg-buildpackage
  windows  vemra-<version>-windows-x86_64.zip
  web      vemra-<version>.html
A tree that differs from its commit gets the version <version>+modified.
With DEB_HOST_ARCH set (arm64), the .deb is cross-built for it (dpkg-buildpackage
-a), on a machine whose dpkg has that architecture: scripts/package-arm64.sh."
kinds=()
for a in "$@"; do
    case "$a" in
    deb | windows | web) [[ " ${kinds[*]-} " == *" $a "* ]] || kinds+=("$a") ;;
    -h | --help) echo "$usage"; exit 0 ;;
    *) printf '%s\n%s\n' "scripts/package.sh: no release file or option \"$a\"" "$usage" >&2; exit 2 ;;
    esac
done
[ ${#kinds[@]} -gt 0 ] || kinds=(deb windows web)
wants() { [[ " ${kinds[*]} " == *" $1 "* ]]; }
# On Ctrl-C the script ends once the running command has, with the shell's
# status for it; what it was making stays in build-package/, never in dist/.
trap 'exit 130' INT
trap 'exit 143' TERM

# shellcheck source=scripts/packages.sh
. scripts/packages.sh
out=build-package
mkdir -p "$out"
# One run at a time per clone, in this process, so that Ctrl-C reaches it.
exec {lock}>"$out/.lock"
flock -n "$lock" || { echo "Waiting for another scripts/package.sh …" >&2; flock "$lock"; }

# dist/ holds only what this script makes: anything else there is someone's.
release_file='dist/(vemra_[^/]+\.(dsc|tar\.xz|deb)|vemra-[^/]+-windows-x86_64\.zip|vemra-[^/]+\.html|SHA256SUMS)'
if [ -e dist ] || [ -L dist ]; then
    if [ -L dist ] || [ ! -d dist ]; then
        echo "dist is not a folder that scripts/package.sh made; move it away and run again" >&2
        exit 1
    fi
    others=$(find dist -mindepth 1 -maxdepth 1 -regextype posix-extended ! -regex "$release_file")
    if [ -n "$others" ]; then
        printf 'dist/ holds what scripts/package.sh did not make; move it away and run again:\n%s\n' "$others" >&2
        exit 1
    fi
fi

# The version and date of debian/changelog's top entry; every file in the
# package and the zip is dated with it. A tree that differs from its commit
# is no release: it gets a version of its own, dated now.
version=$(sed -n '1s/^vemra (\([^)]*\)).*/\1/p' debian/changelog)
date=$(sed -n '0,/^ -- /s/^ -- .*>  //p' debian/changelog)
suffix=
if git rev-parse --is-inside-work-tree >/dev/null 2>&1 && [ -n "$(git status --porcelain)" ]; then
    suffix=+modified
    date=$(date -u -R)
    echo "== the tree differs from commit $(git rev-parse --short HEAD) (git status): version $version$suffix"
fi
SOURCE_DATE_EPOCH=$(date -u -d "$date" +%s)
export SOURCE_DATE_EPOCH

need=()
wants deb && need+=("${DEB_PACKAGES[@]}")
wants windows && need+=("${ZIP_PACKAGES[@]}")
ensure_packages --for "the release files" "${need[@]}"
umask 022
fresh=$out/fresh
rm -rf "$fresh"
mkdir -p "$fresh"

if wants deb; then
    # Built from a copy of the tree without what git ignores, as from a
    # clean clone, and without what this script makes (in a tree without
    # .gitignore, as a source package unpacks); a modified tree's copy has
    # an entry of its own on top of debian/changelog.
    echo "== the Debian packages, with dpkg-buildpackage in $out/source"
    src=$out/source/vemra-$version$suffix
    rm -rf "$out/source"
    mkdir -p "$src"
    tar -c --exclude-vcs --exclude=./build-package --exclude=./dist \
        --exclude-from=<([ ! -f .gitignore ] || sed 's:/$::' .gitignore) . | tar -x -C "$src"
    if [ -n "$suffix" ]; then
        {
            printf 'vemra (%s) unstable; urgency=medium\n\n' "$version$suffix"
            printf '  * Built from a tree that differs from commit %s.\n\n' "$(git rev-parse --short HEAD)"
            printf ' -- %s  %s\n\n' "$(sed -n 's/^Maintainer: //p' debian/control)" "$date"
            cat debian/changelog
        } >"$src/debian/changelog"
    fi
    (cd "$src" && DEB_BUILD_OPTIONS="noautodbgsym parallel=$(nproc)" quietly dpkg-buildpackage -us -uc ${DEB_HOST_ARCH:+-a "$DEB_HOST_ARCH"})
    mv "$out/source/vemra_$version$suffix".{dsc,tar.xz} "$out/source/vemra_$version${suffix}_"*.deb "$fresh/"
fi

if wants windows; then
    echo "== the Windows zip"
    VEMRA_VERSION_SUFFIX=$suffix scripts/build-windows.sh
    # One folder, named with the version, that unpacks beside the others.
    top=vemra-$version$suffix-windows-x86_64
    zipdir=$out/zip
    rm -rf "$zipdir"
    mkdir -p "$zipdir/$top"
    x86_64-w64-mingw32-strip -o "$zipdir/$top/vemra.exe" build-windows/vemra.exe
    # The texts with Windows' line ends.
    crlf() { sed 's/$/\r/' "$1" >"$2"; }
    crlf LICENSE "$zipdir/$top/LICENSE.txt"
    crlf packaging/windows/README.txt "$zipdir/$top/README.txt"
    crlf "$(find build-windows -path '*/freeglut-*/freeglut-*/COPYING' | head -n 1)" "$zipdir/$top/FREEGLUT-COPYING.txt"
    find "$zipdir" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    (cd "$zipdir" && TZ=UTC zip -q -X "$top.zip" "$top/" "$top/vemra.exe" "$top/LICENSE.txt" "$top/README.txt" \
        "$top/FREEGLUT-COPYING.txt")
    mv "$zipdir/$top.zip" "$fresh/"
fi

if wants web; then
    echo "== the web page"
    scripts/build-web.sh
    cp build-web/vemra.html "$fresh/vemra-$version$suffix.html"
fi

# Into dist/, each file whole (a rename); then what earlier runs made of the
# same kinds goes, and the checksums are written anew.
mkdir -p dist
made=()
for f in "$fresh"/*; do
    mv -f "$f" dist/
    made+=("dist/${f##*/}")
done
stale=()
wants deb && stale+=(dist/vemra_*.dsc dist/vemra_*.tar.xz dist/vemra_*.deb)
wants windows && stale+=(dist/vemra-*-windows-x86_64.zip)
wants web && stale+=(dist/vemra-*.html)
for f in "${stale[@]}"; do
    [[ ! -e "$f" || " ${made[*]} " == *" $f "* ]] || rm -f "$f"
done
(cd dist && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%P\0' | LC_ALL=C sort -z | xargs -0 sha256sum) \
    >"$out/SHA256SUMS"
mv "$out/SHA256SUMS" dist/SHA256SUMS
ls -l dist
