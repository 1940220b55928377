#!/bin/sh
# Runs the XP import check on a program that Windows XP cannot start and
# passes only when the check fails and names every reason given:
#
#   expect-xp-failure.sh PROGRAM.exe REASON...
#
# Each REASON must appear on one of its FAIL lines.
set -u
exe=${1:?usage: expect-xp-failure.sh PROGRAM.exe REASON...}
shift
output=$("$(dirname "$0")/check-xp-imports.sh" "$exe")
status=$?
echo "$output"
result=0
if [ "$status" -ne 1 ]; then
  echo "MISMATCH: the check exited with $status, wanted 1"
  result=1
fi
for reason in "$@"; do
  echo "$output" | grep '^FAIL: ' | grep -qF -- "$reason" || {
    echo "MISMATCH: no FAIL line names \"$reason\""
    result=1
  }
done
exit $result
