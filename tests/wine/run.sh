#!/bin/sh
# Runs one Windows program in the test prefix: run.sh PROGRAM.exe [ARGS...]
set -eu
. "$(dirname "$0")/env.sh"
exec "$WINE" "$@"
