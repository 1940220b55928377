#!/bin/sh
# Ends the test run's wineservers, one for each of the tree's prefixes
# (PLOVIDAR_WINE_SERVERS of them, server_prefix in env.sh), and every
# process still in them.
set -eu
. "$(dirname "$0")/env.sh"
n=0
while [ "$n" -lt "${PLOVIDAR_WINE_SERVERS:-1}" ]; do
  WINEPREFIX=$(server_prefix "$n")
  export WINEPREFIX
  "$WINESERVER" -k 2>/dev/null || true
  "$WINESERVER" -w 2>/dev/null || true
  n=$((n + 1))
done
