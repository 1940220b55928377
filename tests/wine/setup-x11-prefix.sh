#!/bin/sh
# Makes the prefix for tests on Wine's x11 driver, once per build tree. Unlike
# the null-driver prefix of setup-prefix.sh it draws on a real X server while
# it is made: DISPLAY must name one that is up (run-on-xvfb.sh starts it).
# Where PLOVIDAR_WINE_TEMPLATES names a folder, it is a copy of the prefix
# booted there (setup-prefix.sh), switched to the x11 driver.
set -eu
here=$(dirname "$0")
. "$here/env.sh"
: "${DISPLAY:?set DISPLAY to a running X server}"

ready="$WINEPREFIX/.plovidar-ready"
[ -f "$ready" ] && exit 0

made=1
if [ -n "${PLOVIDAR_WINE_TEMPLATES:-}" ]; then
  template=$PLOVIDAR_WINE_TEMPLATES/$WINEARCH
  PLOVIDAR_WINEPREFIX=$template "$here/setup-prefix.sh" --made >&2 || made=
  [ -z "$made" ] || copy_prefix "$template" || made=
else
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  make_prefix || made=
fi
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
