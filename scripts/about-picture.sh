#!/bin/sh
# Takes the picture of PLOVIDAR's About box, docs/about.png (or the PNG file
# named as the argument). PLOVIDAR runs under Wine's x11 driver on a private
# Xvfb; a small helper (scripts/about-snap.c) opens the box the only way it
# opens, the About command posted to the hidden frame, and copies it off the
# screen; netpbm's pnmtopng writes the PNG.
#
#   scripts/about-picture.sh [OUTPUT.png]
#
# Builds the 64-bit program and the helper (the build this host runs) in
# build/about-picture and makes a Wine prefix there on first use. Not part
# of the tests.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
out=${1:-docs/about.png}
case $out in /*) ;; *) out=$root/$out ;; esac
tree=$root/build/about-picture

scripts/install-deps.sh
# Wine's own fonts: Tahoma stands in for "MS Shell Dlg", Marlett draws the
# caption buttons.
if ! dpkg-query -W -f='${Status}' fonts-wine 2>/dev/null | grep -q "install ok installed"; then
  scripts/apt-get.sh update -qq
  scripts/apt-get.sh install -y -qq --no-install-recommends fonts-wine
fi

cmake --no-warn-unused-cli -S . -B "$tree" \
      -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake >/dev/null
cmake --build "$tree" --target PLOVIDAR about_snap >/dev/null

# shellcheck source=tests/wine/xvfb.sh
. tests/wine/xvfb.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/plovidar-about.XXXXXX")
wine_up=
finish() {
  if [ -n "$wine_up" ]; then
    "$WINESERVER" -k 2>/dev/null || true
    "$WINESERVER" -w 2>/dev/null || true
  fi
  xvfb_stop
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# One 640x480 screen.
xvfb_start -screen 0 640x480x24 || { echo "Xvfb did not start: $xvfb_error" >&2; exit 1; }
PLOVIDAR_WINEPREFIX=$tree/wine-prefix-x11
export PLOVIDAR_WINEPREFIX
# shellcheck source=tests/wine/env.sh
. tests/wine/env.sh
wine_up=1
tests/wine/setup-x11-prefix.sh
# This Wine does not look for its own fonts where fonts-wine puts them; in
# the prefix's font folder it finds them.
cp /usr/share/wine/fonts/tahoma*.ttf /usr/share/wine/fonts/marlett.ttf \
   "$WINEPREFIX/drive_c/windows/Fonts/"
# No window manager runs here: Wine draws the caption and frame itself.
"$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
"$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1

"$WINE" "$tree/PLOVIDAR.exe" </dev/null >/dev/null 2>&1 &
(cd "$work" && "$WINE" "$tree/about-snap.exe" about.ppm)
"$WINE" "$tree/PLOVIDAR.exe" /U </dev/null >/dev/null 2>&1 || true

mkdir -p "$(dirname "$out")"
pnmtopng -compression=9 "$work/about.ppm" >"$out"
echo "wrote $out"
