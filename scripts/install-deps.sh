#!/bin/sh
# Installs what building, running and testing PLOVIDAR needs on Debian or
# Ubuntu, and only what is missing. Needs root (or sudo) only when something
# is missing.
set -eu

# python3 draws the icon again for its test; netpbm writes the About
# picture's PNG; xprop (x11-utils) gives the smoke test's Xvfb a work area;
# the scripts and the C++ sources are checked by shellcheck and
# clang-format.
packages="cmake make g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
          binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 googletest
          wine wine64 xvfb x11-utils zip unzip python3 netpbm shellcheck clang-format"

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "installing:$missing"
apt_get="$(dirname "$0")/apt-get.sh"
"$apt_get" update -qq
# shellcheck disable=SC2086
"$apt_get" install -y -qq --no-install-recommends $missing
