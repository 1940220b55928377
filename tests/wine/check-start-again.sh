#!/bin/sh
# wine.sh starts a program once more only when its first start failed
# without a byte of output, or with glibc's loader saying it broke, records
# each such second start in the file PLOVIDAR_STARTS_AGAIN names, and never
# turns a failure into a pass:
#
#   check-start-again.sh WINE.SH
#
# The program is Wine's cmd, which counts its starts in a file. The record
# is one of this check's own, so that the second start it makes on purpose
# is not counted among the test run's.
set -u
wine_sh=${1:?usage: check-start-again.sh WINE.SH}
work=$(mktemp -d "${TMPDIR:-/tmp}/plovidar-start-again.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
count_file="Z:$(printf '%s' "$work/starts" | tr / '\\')"
PLOVIDAR_STARTS_AGAIN=$work/record
export PLOVIDAR_STARTS_AGAIN
failures=0

# expect NAME STATUS STARTS OUTPUT COMMANDS: cmd /c COMMANDS, run through
# wine.sh, ends with STATUS after STARTS starts, its output holds OUTPUT,
# and each start after the first is recorded, naming cmd.
expect() {
  rm -f "$work/starts" "$work/record"
  "$wine_sh" cmd /c "echo start>>$count_file & $5" >"$work/out" 2>&1
  status=$?
  starts=$(grep -sc start "$work/starts")
  starts=${starts:-0}
  records=$(grep -sc ' from cmd /c ' "$work/record")
  records=${records:-0}
  if [ "$status" -eq "$2" ] && [ "$starts" -eq "$3" ] && [ "$records" -eq $(($3 - 1)) ] &&
    { [ -z "$4" ] || grep -q "$4" "$work/out"; }; then
    echo "ok: $1 (status $status, $starts starts, $records recorded)"
  else
    echo "FAIL: $1: status $status (wanted $2), $starts starts (wanted $3)," \
         "$records second starts recorded (wanted $(($3 - 1))), output:"
    sed 's/^/  /' "$work/out"
    echo "  record:"
    sed 's/^/    /' "$work/record" 2>/dev/null
    failures=$((failures + 1))
  fi
}

expect "a silent failure is started once more and still fails" 3 2 \
  "starting it once more" "exit 3"
expect "a failure that wrote is passed on at once" 3 1 "said" "echo said & exit 3"
expect "a failure where glibc's loader broke is started once more and still fails" 3 2 \
  "starting it once more" "echo Inconsistency detected by ld.so: dl-fini.c: 87 & exit 3"
expect "a success where glibc's loader broke is started once" 0 1 "" \
  "echo Inconsistency detected by ld.so: dl-fini.c: 87 & exit 0"
expect "a silent success is started once" 0 1 "" "exit 0"

[ "$failures" -eq 0 ] || exit 1
echo "wine.sh starts again only where nothing ran or glibc broke, and passes every failure on"
