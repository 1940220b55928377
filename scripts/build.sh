#!/bin/sh
# Builds the 32-bit PLOVIDAR.exe (build/win32, the program users run) and the
# 64-bit one with the tests (build/win64, what the tests run under wine64).
# Usage: scripts/build.sh [win32|win64]...   (default: both)
# PLOVIDAR_ONLY=1 builds the program alone, not the tests;
# PLOVIDAR_TARGETS="a b ..." builds those targets (and what they need) alone.
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

build() {
  arch=$1 toolchain=$2
  cmake --no-warn-unused-cli -S . -B "build/$arch" -DCMAKE_TOOLCHAIN_FILE="cmake/$toolchain" \
        -DPLOVIDAR_TESTS=ON >/dev/null
  targets=${PLOVIDAR_TARGETS:-}
  [ -z "${PLOVIDAR_ONLY:-}" ] || targets=PLOVIDAR
  # shellcheck disable=SC2086 # one target a word
  cmake --build "build/$arch" -j "$jobs" ${targets:+--target $targets}
}

[ $# -gt 0 ] || set -- win32 win64
for arch in "$@"; do
  case $arch in
    win32) build win32 toolchain-i686-w64-mingw32.cmake ;;
    win64) build win64 toolchain-x86_64-w64-mingw32.cmake ;;
    *) echo "unknown build: $arch" >&2; exit 2 ;;
  esac
done
