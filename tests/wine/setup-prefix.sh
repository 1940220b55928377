#!/bin/sh
# Makes the test prefix (once per build tree) and starts one wineserver that
# stays up for the whole test run, so that each process start is cheap.
# The prefix uses Wine's null graphics driver: no X server is needed.
set -eu
. "$(dirname "$0")/env.sh"

ready="$WINEPREFIX/.plovidar-ready"
if [ ! -f "$ready" ]; then
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  "$WINE" wineboot -i </dev/null >/dev/null 2>&1 || true
  "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  "$WINESERVER" -w
  # The driver setting is read when the desktop starts: restart cleanly.
  "$WINESERVER" -k 2>/dev/null || true
  "$WINESERVER" -w
  [ -d "$WINEPREFIX/drive_c/windows/system32" ] || { echo "wine prefix was not created" >&2; exit 1; }
  touch "$ready"
fi
# Nothing that stays up may hold on to the caller's output: CTest waits for
# every writer of its pipe to go away.
"$WINESERVER" -p </dev/null >/dev/null 2>&1 || true  # may already be up
"$WINE" cmd /c exit </dev/null >/dev/null 2>&1
echo "wine prefix ready: $WINEPREFIX"
