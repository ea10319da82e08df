#!/usr/bin/env bash
# Makes the release files in dist/, all of the version that CMakeLists.txt
# states: the Debian package vemra_<version>_<arch>.deb, the Windows zip
# vemra-<version>-windows-x86_64.zip and the web page vemra-<version>.html.
# Installs what is missing; builds for Windows and the web with their own
# scripts. What each file holds: docs/installing.md.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/packages.sh
. scripts/packages.sh
out=build-package
hold_lock "$out/.lock" "another scripts/package.sh" "$PWD/scripts/package.sh" "$@"
ensure_packages --for "the release files" "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
scripts/build-windows.sh
scripts/build-web.sh
umask 022

# The program as Debian builds programs: its hardening flags, and no build
# type's flags on top (CMake reads no CPPFLAGS, so they go with CXXFLAGS).
echo "== the Linux program with Debian's build flags, in $out"
quietly cmake --preset package \
    "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"
quietly cmake --build --preset package -j "$(nproc)"

# The package's tree, where Debian's tools look for it (debian/<package>
# under the folder they run in): what CMakeLists.txt installs, then what
# Debian asks of it: a stripped program, compressed manual pages, the
# copyright and changelog in its doc folder.
deb=$PWD/$out/deb
stage=$deb/debian/vemra
rm -rf "$deb"
DESTDIR=$stage quietly cmake --install "$out" --prefix /usr
# The version and date as CMakeLists.txt states them, from the metainfo it installed.
release=$(sed -n 's/.*<release version="\([^"]*\)" date="\([^"]*\)".*/\1 \2/p' "$stage"/usr/share/metainfo/*.metainfo.xml)
read -r version date <<<"$release"
[ -n "$date" ] || { echo "no release version and date in the installed metainfo" >&2; exit 1; }
# Every file's time, in the package and the zip: the release date.
SOURCE_DATE_EPOCH=$(date -u -d "$date" +%s)
export SOURCE_DATE_EPOCH
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$stage/usr/bin/vemra"
gzip -9n "$stage"/usr/share/man/man1/*.1
doc=$stage/usr/share/doc/vemra
mkdir -p "$doc"
# LICENSE in Debian's copyright format: its holder, then its text indented.
{
    sed "s/@COPYRIGHT@/$(sed -n 's/^Copyright (c) //p' LICENSE)/" packaging/debian/copyright.in
    sed '1,/^Copyright (c)/d' LICENSE | sed '1{/^$/d}' | sed 's/^$/./; s/^/ /'
} >"$doc/copyright"
maintainer=$(sed -n 's/^Maintainer: //p' packaging/debian/control)
sed -e "s/@VERSION@/$version/g" -e "s/@MAINTAINER@/$maintainer/" -e "s/@DATE@/$(date -u -R -d "$date")/" \
    packaging/debian/changelog.in | gzip -9n >"$doc/changelog.gz"

# The control file, with the libraries' packages that dpkg-shlibdeps finds
# as Depends.
mkdir -p "$stage/DEBIAN"
cp packaging/debian/control "$deb/debian/control"
zcat "$doc/changelog.gz" >"$deb/debian/changelog"
(cd "$deb" && dpkg-shlibdeps -Tdebian/substvars debian/vemra/usr/bin/vemra && dpkg-gencontrol -Tdebian/substvars -Pdebian/vemra)
# Their checksums, for dpkg --verify.
(cd "$stage" && find usr -type f -exec md5sum {} + | sort -k2 >DEBIAN/md5sums)
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

rm -rf dist
mkdir -p dist
dpkg-deb --root-owner-group -Zxz --build "$stage" dist/ >/dev/null

# The zip for Windows: the program, its licence, freeglut's, and a text for
# Windows users, the texts with Windows' line ends.
zipdir=$out/zip
rm -rf "$zipdir"
mkdir -p "$zipdir"
cp build-windows/vemra.exe "$zipdir/"
crlf() { sed 's/$/\r/' "$1" >"$2"; }
crlf LICENSE "$zipdir/LICENSE.txt"
crlf packaging/windows/README.txt "$zipdir/README.txt"
crlf "$(find build-windows -path '*/freeglut-*/freeglut-*/COPYING' | head -n 1)" "$zipdir/FREEGLUT-COPYING.txt"
touch -d "@$SOURCE_DATE_EPOCH" "$zipdir"/*
zip="$PWD/dist/vemra-$version-windows-x86_64.zip"
(cd "$zipdir" && TZ=UTC zip -q -X "$zip" vemra.exe LICENSE.txt README.txt FREEGLUT-COPYING.txt)

cp build-web/vemra.html "dist/vemra-$version.html"
ls -l dist
