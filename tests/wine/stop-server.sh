#!/bin/sh
# Ends the test run's wineserver and every process still in the prefix.
set -eu
. "$(dirname "$0")/env.sh"
"$WINESERVER" -k 2>/dev/null || true
"$WINESERVER" -w 2>/dev/null || true
