#!/bin/sh
# wine.sh starts a program once more only when its first start failed
# without a byte of output, and never turns a failure into a pass:
#
#   check-start-again.sh WINE.SH
#
# The program is Wine's cmd, which counts its starts in a file.
set -u
wine_sh=${1:?usage: check-start-again.sh WINE.SH}
work=$(mktemp -d "${TMPDIR:-/tmp}/plovidar-start-again.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
count_file="Z:$(printf '%s' "$work/starts" | tr / '\\')"
failures=0

# expect NAME STATUS STARTS OUTPUT COMMANDS: cmd /c COMMANDS, run through
# wine.sh, ends with STATUS after STARTS starts, and its output holds OUTPUT.
expect() {
  rm -f "$work/starts"
  "$wine_sh" cmd /c "echo start>>$count_file & $5" >"$work/out" 2>&1
  status=$?
  starts=$(grep -sc start "$work/starts")
  starts=${starts:-0}
  if [ "$status" -eq "$2" ] && [ "$starts" -eq "$3" ] &&
    { [ -z "$4" ] || grep -q "$4" "$work/out"; }; then
    echo "ok: $1 (status $status, $starts starts)"
  else
    echo "FAIL: $1: status $status (wanted $2), $starts starts (wanted $3), output:"
    sed 's/^/  /' "$work/out"
    failures=$((failures + 1))
  fi
}

expect "a silent failure is started once more and still fails" 3 2 \
  "starting it once more" "exit 3"
expect "a failure that wrote is passed on at once" 3 1 "said" "echo said & exit 3"
expect "a silent success is started once" 0 1 "" "exit 0"

[ "$failures" -eq 0 ] || exit 1
echo "wine.sh starts again only where nothing ran, and passes every failure on"
