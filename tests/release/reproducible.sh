#!/bin/sh
# The release is reproducible: scripts/release.sh, run in a copy of the
# sources in another folder, yields a zip whose PLOVIDAR.exe has exactly the
# bytes of the given build, and a SHA256SUMS that verifies.
#
#   reproducible.sh SOURCE-DIR PLOVIDAR.exe
set -u
src=${1:?usage: reproducible.sh SOURCE-DIR PLOVIDAR.exe}
exe=${2:?usage: reproducible.sh SOURCE-DIR PLOVIDAR.exe}

work=$(mktemp -d "${TMPDIR:-/tmp}/plovidar-release.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
copy=$work/elsewhere/PLOVIDAR

# The sources as they are, without build output.
mkdir -p "$copy"
"$(cd "$(dirname "$0")/../sources" && pwd)/list-files.sh" "$src" >"$work/files" &&
  (cd "$src" && tar -T "$work/files" -cf -) | tar -C "$copy" -xf - ||
  { echo "FAIL: copying the sources"; exit 1; }
echo "sources copied to $copy"

PLOVIDAR_DIST=$work/dist "$copy/scripts/release.sh" || { echo "FAIL: scripts/release.sh failed"; exit 1; }

status=0
zip=$(ls "$work"/dist/PLOVIDAR-*-win32.zip 2>/dev/null)
if [ -z "$zip" ]; then
  echo "FAIL: no dist/PLOVIDAR-<version>-win32.zip"
  exit 1
fi
(cd "$work/dist" && sha256sum -c SHA256SUMS) || { echo "FAIL: SHA256SUMS does not verify"; status=1; }

listing=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
if [ "$listing" != "LICENSE.txt PLOVIDAR.exe README.txt " ]; then
  echo "FAIL: the zip holds \"$listing\", wanted \"LICENSE.txt PLOVIDAR.exe README.txt \""
  status=1
fi

mkdir -p "$work/unzipped"
unzip -q "$zip" -d "$work/unzipped" || { echo "FAIL: cannot unzip $zip"; exit 1; }
if cmp -s "$exe" "$work/unzipped/PLOVIDAR.exe"; then
  echo "same bytes: $exe and PLOVIDAR.exe of $(basename "$zip") ($(wc -c <"$exe") bytes)"
else
  echo "FAIL: $exe and PLOVIDAR.exe of $(basename "$zip") differ;" \
       "offset (decimal) and differing bytes (octal), first 20:"
  cmp -l "$exe" "$work/unzipped/PLOVIDAR.exe" | head -n 20
  status=1
fi
exit $status
