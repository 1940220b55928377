#!/bin/sh
# Takes the picture of PLOVIDAR's About box, docs/about.png (or the PNG file
# named as the argument). PLOVIDAR runs under Wine's x11 driver on a private
# Xvfb; a small helper opens the box the only way it opens, the About command
# (WM_COMMAND 57664) posted to the hidden frame, and copies it off the screen.
#
#   scripts/about-picture.sh [OUTPUT.png]
#
# Builds the 64-bit program (the one this host runs) in build/about-picture
# and makes a Wine prefix there on first use. Not part of the tests.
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
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  $sudo apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends fonts-wine
fi
command -v python3 >/dev/null || { echo "python3 is needed to write the PNG" >&2; exit 1; }

cmake --no-warn-unused-cli -S . -B "$tree" \
      -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake >/dev/null
cmake --build "$tree" --target PLOVIDAR >/dev/null

# The helper: finds the frame, posts the About command, waits for the box,
# copies its window rectangle off the screen into a PPM file, closes the box.
cat >"$tree/about-snap.c" <<'EOF'
#include <windows.h>
#include <stdio.h>

int main(int argc, char** argv) {
    HWND frame = NULL, box = NULL;
    int i;
    if (argc != 2) return 2;
    for (i = 0; i < 300 && (frame = FindWindowA(NULL, "PLOVIDAR")) == NULL; ++i) Sleep(100);
    if (frame == NULL) {
        fprintf(stderr, "no PLOVIDAR frame appeared\n");
        return 1;
    }
    PostMessageA(frame, WM_COMMAND, 57664, 0);
    for (i = 0; i < 300; ++i) {
        box = FindWindowA(NULL, "About PLOVIDAR");
        if (box != NULL && IsWindowVisible(box)) break;
        box = NULL;
        Sleep(100);
    }
    if (box == NULL) {
        fprintf(stderr, "no About box appeared\n");
        return 1;
    }
    Sleep(1500); /* painted by now */

    RECT rc;
    GetWindowRect(box, &rc);
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    HDC screen = GetDC(NULL);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi;
    ZeroMemory(&bi, sizeof bi);
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h; /* top row first */
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = NULL;
    HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
    if (bmp == NULL) return 1;
    SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, screen, rc.left, rc.top, SRCCOPY);
    GdiFlush();

    FILE* f = fopen(argv[1], "wb");
    if (f == NULL) return 1;
    fprintf(f, "P6\n%d %d\n255\n", w, h);
    const unsigned char* p = (const unsigned char*)bits;
    for (i = 0; i < w * h; ++i, p += 4) {
        const unsigned char rgb[3] = {p[2], p[1], p[0]};
        fwrite(rgb, 1, 3, f);
    }
    fclose(f);
    printf("About box: %dx%d at (%ld,%ld)\n", w, h, rc.left, rc.top);
    PostMessageA(box, WM_SYSCOMMAND, SC_CLOSE, 0);
    return 0;
}
EOF
x86_64-w64-mingw32-gcc -O2 -Wall -static -o "$tree/about-snap.exe" "$tree/about-snap.c" -lgdi32

work=$(mktemp -d "${TMPDIR:-/tmp}/plovidar-about.XXXXXX")
xpid=
wine_up=
finish() {
  if [ -n "$wine_up" ]; then
    "$WINESERVER" -k 2>/dev/null || true
    "$WINESERVER" -w 2>/dev/null || true
  fi
  if [ -n "$xpid" ]; then
    kill "$xpid" 2>/dev/null || true
    wait "$xpid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# One 640x480 screen; the server takes a free display number itself.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp \
  3>"$work/display" </dev/null >"$work/xvfb.log" 2>&1 &
xpid=$!
tries=0
while [ ! -s "$work/display" ] && kill -0 "$xpid" 2>/dev/null && [ "$tries" -lt 300 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
[ -s "$work/display" ] || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
DISPLAY=":$(head -n 1 "$work/display")"
PLOVIDAR_WINEPREFIX=$tree/wine-prefix-x11
export DISPLAY PLOVIDAR_WINEPREFIX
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
python3 - "$work/about.ppm" "$out" <<'EOF'
import struct
import sys
import zlib

data = open(sys.argv[1], "rb").read()
magic, size, depth, pixels = data.split(b"\n", 3)
assert magic == b"P6" and depth == b"255"
width, height = map(int, size.split())
stride = 3 * width
raw = b"".join(b"\0" + pixels[y * stride:(y + 1) * stride] for y in range(height))

def chunk(kind, body):
    return (struct.pack(">I", len(body)) + kind + body +
            struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

with open(sys.argv[2], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n")
    f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
    f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
    f.write(chunk(b"IEND", b""))
EOF
echo "wrote $out"
