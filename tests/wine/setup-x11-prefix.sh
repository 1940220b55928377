#!/bin/sh
# Makes the prefix for tests on Wine's x11 driver, once per build tree. Unlike
# the null-driver prefix of setup-prefix.sh it draws on a real X server while
# it is made: DISPLAY must name one that is up (run-on-xvfb.sh starts it).
set -eu
. "$(dirname "$0")/env.sh"
: "${DISPLAY:?set DISPLAY to a running X server}"

ready="$WINEPREFIX/.plovidar-ready"
[ -f "$ready" ] && exit 0

rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
made=1
make_prefix || made=
# x11 is what Wine picks here anyway; written down, the prefix says which
# driver its tests are about.
"$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f >/dev/null 2>&1
"$WINESERVER" -k 2>/dev/null || true
"$WINESERVER" -w
[ -n "$made" ] || {
  echo "wine prefix was not created: $WINEPREFIX" >&2
  exit 1
}
touch "$ready"
echo "wine prefix made: $WINEPREFIX (x11 driver)"
