#!/bin/sh
# Builds the 32-bit PLOVIDAR.exe from a clean state and packs it for Windows
# users: dist/PLOVIDAR-<version>-win32.zip, holding PLOVIDAR.exe, a
# README.txt and the licence, LICENSE.txt, and dist/SHA256SUMS beside it. The version is the file version
# of the program's version block. Installs what is missing first.
#
# PLOVIDAR_DIST names another folder for the output. The files in the zip
# carry the time of SOURCE_DATE_EPOCH, else of the last commit, so that the
# same sources give the same zip.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh

version=$(sed -n 's/^ *VALUE "FileVersion", "\([0-9.]*\)".*/\1/p' res/PLOVIDAR.rc)
[ -n "$version" ] || { echo "no FileVersion in res/PLOVIDAR.rc" >&2; exit 1; }

build=build/release
rm -rf "$build"
cmake --no-warn-unused-cli -S . -B "$build" \
      -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target PLOVIDAR >/dev/null

dist=${PLOVIDAR_DIST:-dist}
name=PLOVIDAR-$version-win32
mkdir -p "$dist"
dist=$(cd "$dist" && pwd)
stage=$build/$name
mkdir -p "$stage"
cp "$build/PLOVIDAR.exe" "$stage/PLOVIDAR.exe"
# Windows line ends for Notepad.
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' docs/windows-readme.txt >"$stage/README.txt"
sed -e 's/$/\r/' LICENSE >"$stage/LICENSE.txt"

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 315532800)  # else 1980-01-01
fi
chmod 644 "$stage/README.txt" "$stage/LICENSE.txt"
chmod 755 "$stage/PLOVIDAR.exe"
touch -d "@$SOURCE_DATE_EPOCH" "$stage/PLOVIDAR.exe" "$stage/README.txt" "$stage/LICENSE.txt"
rm -f "$dist/$name.zip"
# -X: no owner or extra time fields, only what the files are.
(cd "$stage" && TZ=UTC zip -X -q "$dist/$name.zip" PLOVIDAR.exe README.txt LICENSE.txt)
(cd "$dist" && sha256sum "$name.zip" >SHA256SUMS)

echo "$dist/$name.zip"
cat "$dist/SHA256SUMS"
