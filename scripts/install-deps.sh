#!/bin/sh
# Installs what building, running and testing PLOVIDAR needs on Debian or
# Ubuntu, and only what is missing. Needs root (or sudo) only when something
# is missing.
set -eu

# python3 draws the icon again for its test; netpbm writes the About
# picture's PNG; shellcheck and clang-format check the scripts and the C++
# sources.
packages="cmake make g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
          binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 googletest
          wine wine64 xvfb zip unzip python3 netpbm shellcheck clang-format"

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
