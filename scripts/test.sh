#!/bin/sh
# The test command: installs what is missing, builds both programs and runs
# every test under Wine. Ends with CTest's summary line, or with one of its
# own when the run could not get as far as the tests.
set -u
cd "$(dirname "$0")/.."

fail() {
  echo "$1" >&2
  echo "0 passed, 1 failed"
  exit 1
}

scripts/install-deps.sh || fail "installing the dependencies failed"
scripts/build.sh win32 win64 || fail "the build failed"

status=0
# The same suite against the 32-bit build, where this host runs 32-bit
# Windows programs natively.
if scripts/can-run-win32.sh; then
  ctest --test-dir build/win32 --output-on-failure || status=$?
else
  echo "32-bit tests skipped: this host cannot run 32-bit Windows programs natively (the 32-bit build was built)"
fi
ctest --test-dir build/win64 --output-on-failure || status=$?
exit $status
