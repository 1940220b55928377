#!/bin/sh
# The benchmark: installs what is missing, builds the 64-bit PLOVIDAR.exe
# (the build the tests run) together with a floor program of its own, and
# measures both side by side under Wine, in a prefix of its own. It also
# builds the shipped 32-bit PLOVIDAR.exe and the floor alike, and compares
# their images. Prints the table and writes it, with the command and the
# machine, into docs/benchmarks.md between its "bench" markers.
# Usage: scripts/bench.sh [presses] [idle-seconds] [starts]   (default 400 10 20)
set -eu
cd "$(dirname "$0")/.."

scripts/install-deps.sh
build=build/bench
cmake --no-warn-unused-cli -S . -B "$build" \
      -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake -DPLOVIDAR_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target plovidar_bench >/dev/null
build32=build/bench32
cmake --no-warn-unused-cli -S . -B "$build32" \
      -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake -DPLOVIDAR_TESTS=ON >/dev/null
cmake --build "$build32" -j "$(nproc 2>/dev/null || echo 2)" --target PLOVIDAR plovidar_floor \
      >/dev/null

export PLOVIDAR_WINEPREFIX="$PWD/$build/bench-prefix" PLOVIDAR_WINEARCH=win64
tests/wine/setup-prefix.sh >/dev/null
. tests/wine/env.sh
trap 'tests/wine/stop-server.sh' EXIT

winpath() { printf 'Z:%s' "$PWD/$1" | tr / '\\'; }
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
table=$("$WINE" "$build/bench/plovidar_bench.exe" "$(winpath "$build/PLOVIDAR.exe")" \
        "$(winpath "$build/bench/floor.exe")" "$(winpath "$build/tests/probe/plovidar_probe.dll")" \
        "$(winpath "$build32/PLOVIDAR.exe")" "$(winpath "$build32/bench/floor.exe")" "$@")
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
echo "$table"

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
ram=$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
section=$(mktemp)
{
  echo "<!-- bench:begin (written by scripts/bench.sh) -->"
  echo "Command: \`scripts/bench.sh${*:+ $*}\`, run $(date -u '+%Y-%m-%d %H:%M UTC')."
  echo
  echo "Machine: $cpu, $(nproc) cores, $ram RAM; $(uname -sr); $("$WINE" --version);"
  echo "load average $load_before before the run and $load_after after it."
  echo "PLOVIDAR: the 64-bit build the tests run ($build/PLOVIDAR.exe); the shipped"
  echo "32-bit image is $build32/PLOVIDAR.exe, beside the floor built alike."
  echo
  echo "$table"
  echo "<!-- bench:end -->"
} >"$section"
doc=docs/benchmarks.md
mkdir -p docs
if [ -f "$doc" ] && grep -q '^<!-- bench:begin' "$doc"; then
  awk -v section="$section" '
    /^<!-- bench:begin/ { while ((getline line < section) > 0) print line; skip = 1; next }
    /^<!-- bench:end/ { skip = 0; next }
    !skip' "$doc" >"$doc.new"
  mv "$doc.new" "$doc"
else
  { echo "# Benchmarks"; echo; cat "$section"; } >"$doc"
fi
rm -f "$section"
echo "written to $doc"
