#!/bin/sh
# Installs what building, running and testing PLOVIDAR needs on Debian or
# Ubuntu, and only what is missing, in one apt transaction. Needs root (or
# sudo) only when something is missing.
#
#   install-deps.sh                    what the 64-bit tests need
#   install-deps.sh --win32-emulation  that, and what runs 32-bit Windows
#                                      programs under user-mode emulation
#                                      (scripts/setup-win32-emulation.sh)
set -eu

# python3 draws the icon again for its test; netpbm writes the About
# picture's PNG; xprop (x11-utils) gives the smoke test's Xvfb a work area;
# the scripts and the C++ sources are checked by shellcheck and
# clang-format.
packages="cmake make g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
          binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 googletest
          wine wine64 xvfb x11-utils zip unzip python3 netpbm shellcheck clang-format"
i386=
if [ "${1:-}" = --win32-emulation ]; then
  # qemu runs the i386 code, Wine's 32-bit half the Windows programs.
  packages="$packages qemu-user-static wine32:i386"
  i386=1
fi

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
echo "installing:$missing"
if [ -n "$i386" ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
apt_get="$(dirname "$0")/apt-get.sh"
"$apt_get" update -qq
# shellcheck disable=SC2086
"$apt_get" install -y -qq --no-install-recommends $missing
