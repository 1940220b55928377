#!/bin/sh
# Runs one Windows program in the x11-driver prefix on a private Xvfb with two
# 800x600 screens joined by Xinerama, then takes the prefix's wineserver and
# the X server down again:
#
#   run-on-xvfb.sh PROGRAM.exe [ARGS...]
#
# PLOVIDAR_X11_WINEPREFIX names that prefix (made on first use). Where Xvfb
# cannot start, the program runs in the null-driver prefix PLOVIDAR_WINEPREFIX
# instead, with PLOVIDAR_XVFB_MISSING saying why, so that it can skip its
# tests and say so. PLOVIDAR_XVFB names another server binary (default Xvfb).
set -u
here=$(cd "$(dirname "$0")" && pwd)
: "${PLOVIDAR_X11_WINEPREFIX:?set PLOVIDAR_X11_WINEPREFIX to the x11-driver prefix}"
: "${PLOVIDAR_WINEPREFIX:?set PLOVIDAR_WINEPREFIX to the null-driver prefix}"
xvfb=${PLOVIDAR_XVFB:-Xvfb}
unset PLOVIDAR_XVFB_MISSING

work=$(mktemp -d "${TMPDIR:-/tmp}/plovidar-xvfb.XXXXXX") || exit 1
xpid=
wine_up=
finish() {
  if [ -n "$wine_up" ]; then
    "$WINESERVER" -k 2>/dev/null
    "$WINESERVER" -w 2>/dev/null
  fi
  if [ -n "$xpid" ]; then
    kill "$xpid" 2>/dev/null
    wait "$xpid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# With -displayfd the server takes the first free display number itself and
# writes it there once it accepts clients. Its own output goes to a file:
# CTest waits for every holder of its pipe, and the server stays up.
"$xvfb" -displayfd 3 -screen 0 800x600x24 -screen 1 800x600x24 +xinerama -nolisten tcp \
  3>"$work/display" </dev/null >"$work/xvfb.log" 2>&1 &
xpid=$!
tries=0
while [ ! -s "$work/display" ] && kill -0 "$xpid" 2>/dev/null && [ "$tries" -lt 300 ]; do
  sleep 0.1
  tries=$((tries + 1))
done

if [ ! -s "$work/display" ]; then
  if kill -0 "$xpid" 2>/dev/null; then
    state="no display number after 30 s"
  else
    wait "$xpid"
    state="exit status $?"
  fi
  PLOVIDAR_XVFB_MISSING="'$xvfb' ($state): $(tail -n 3 "$work/xvfb.log" | tr '\n' ' ')"
  export PLOVIDAR_XVFB_MISSING
  kill "$xpid" 2>/dev/null
  wait "$xpid" 2>/dev/null
  xpid=
  # The null-driver prefix needs no X server; its own fixture keeps it up.
  . "$here/env.sh"
  "$WINE" "$@"
  exit $?
fi

DISPLAY=":$(head -n 1 "$work/display")"
PLOVIDAR_WINEPREFIX=$PLOVIDAR_X11_WINEPREFIX
export DISPLAY PLOVIDAR_WINEPREFIX
. "$here/env.sh"
wine_up=1
"$here/setup-x11-prefix.sh" || exit 1
"$WINESERVER" -p </dev/null >/dev/null 2>&1 || true
# The first program of a session starts the desktop and the prefix's
# services, which outlive it: started from here, none of them holds CTest's
# pipe.
"$WINE" cmd /c exit </dev/null >/dev/null 2>&1
echo "X display $DISPLAY (Xvfb, two 800x600 screens, Xinerama), wine prefix $WINEPREFIX"
"$WINE" "$@"
exit $?
