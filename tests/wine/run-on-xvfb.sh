#!/bin/sh
# Runs one Windows program in the x11-driver prefix on a private Xvfb with two
# 800x600 screens joined by Xinerama and a work area that leaves out a panel
# on the left and one at the bottom, then takes the prefix's wineserver and
# the X server down again:
#
#   run-on-xvfb.sh PROGRAM.exe [ARGS...]
#
# PLOVIDAR_X11_WINEPREFIX names that prefix (made on first use). Where Xvfb
# is not installed, the program runs in the null-driver prefix
# PLOVIDAR_WINEPREFIX instead, with PLOVIDAR_XVFB_MISSING saying so, so that
# it can skip its tests and say why. An Xvfb that is installed but does not
# start is a fault of this host that the smoke test must show: the run fails
# then, with the server's last words. PLOVIDAR_XVFB names another server
# binary (default Xvfb).
set -u
here=$(cd "$(dirname "$0")" && pwd)
: "${PLOVIDAR_X11_WINEPREFIX:?set PLOVIDAR_X11_WINEPREFIX to the x11-driver prefix}"
: "${PLOVIDAR_WINEPREFIX:?set PLOVIDAR_WINEPREFIX to the null-driver prefix}"
unset PLOVIDAR_XVFB_MISSING
# shellcheck source=tests/wine/xvfb.sh
. "$here/xvfb.sh"

wine_up=
finish() {
  if [ -n "$wine_up" ]; then
    "$WINESERVER" -k 2>/dev/null
    "$WINESERVER" -w 2>/dev/null
  fi
  xvfb_stop
}
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# -noreset: the work area set below must outlive its setter, the server's
# only client until Wine comes.
xvfb_start -screen 0 800x600x24 -screen 1 800x600x24 +xinerama -noreset
started=$?
if [ "$started" -eq 1 ]; then
  echo "run-on-xvfb.sh: Xvfb is installed but did not start: $xvfb_error" >&2
  exit 1
fi
if [ "$started" -eq 2 ]; then
  PLOVIDAR_XVFB_MISSING=$xvfb_error
  export PLOVIDAR_XVFB_MISSING
  # The null-driver prefix needs no X server; its own fixture keeps it up.
  . "$here/env.sh"
  "$WINE" "$@"
  exit $?
fi

# What a desktop's panels leave to windows, as x, y, width and height: Wine's
# x11 driver takes it for the display's work area, which differs from the
# display here, unlike under the null driver.
if ! xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "64, 0, 736, 552"; then
  echo "run-on-xvfb.sh: could not give the desktop a work area with xprop" \
    "(scripts/install-deps.sh installs it, package x11-utils)" >&2
  exit 1
fi

PLOVIDAR_WINEPREFIX=$PLOVIDAR_X11_WINEPREFIX
export PLOVIDAR_WINEPREFIX
. "$here/env.sh"
# One test at a time in the x11-driver prefix, however CTest was started.
# Held until this script ends: nothing it starts keeps the lock's file open.
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
wine_up=1
"$here/setup-x11-prefix.sh" 9>&- || exit 1
"$WINESERVER" -p </dev/null >/dev/null 2>&1 9>&- || true
# The first program of a session starts the desktop and the prefix's
# services, which outlive it: started from here, none of them holds CTest's
# pipe.
"$WINE" cmd /c exit </dev/null >/dev/null 2>&1 9>&-
echo "X display $DISPLAY (Xvfb, two 800x600 screens, Xinerama), wine prefix $WINEPREFIX"
"$WINE" "$@" 9>&-
exit $?
