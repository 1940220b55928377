#!/bin/sh
# Installs what is missing, builds PLOVIDAR and starts it. On Linux it runs
# under Wine, in your usual Wine prefix (without an X server, in one of its
# own under build/); it stays resident and hidden until you run
# "scripts/run.sh /U". Arguments go to PLOVIDAR.exe. With /U, the prefix of
# its own is ended as well once the copy has closed: nothing stays running.
set -eu
cd "$(dirname "$0")/.."

scripts/install-deps.sh
if [ "$(uname -s)" = Linux ]; then
  # The 32-bit program users get where this host runs it, else the 64-bit
  # build of the same sources.
  if scripts/can-run-win32.sh; then arch=win32; else arch=win64; fi
  PLOVIDAR_ONLY=1 scripts/build.sh "$arch" >/dev/null
  exe=build/$arch/PLOVIDAR.exe
  export PLOVIDAR_WINEARCH=$arch
  if [ -z "${DISPLAY:-}" ]; then
    # No X server: a prefix of its own with Wine's null graphics driver.
    # Its wineserver is started to stay up (setup-prefix.sh), and with it
    # Wine's services: /U ends them.
    own_prefix=yes
    export PLOVIDAR_WINEPREFIX="$PWD/build/run-prefix-$arch"
    tests/wine/setup-prefix.sh >/dev/null
  else
    # The user's own prefix, where other programs may run: never ended
    # here. Its wineserver, started by Wine as usual, ends by itself a few
    # seconds after the last program of the prefix, and Wine's services
    # with it.
    own_prefix=no
    export PLOVIDAR_WINEPREFIX="${WINEPREFIX:-$HOME/.wine}"
  fi
  . tests/wine/env.sh
  # Detached: the program stays resident after this script ends.
  nohup "$WINE" "$exe" "$@" >/dev/null 2>&1 &
  wait_for=$!
  case " $* " in
    *"/U"*|*"/u"*)
      wait "$wait_for" 2>/dev/null || true
      echo "asked the running PLOVIDAR to close"
      if [ "$own_prefix" = yes ]; then
        # The copy closes on its own: given up to 30 seconds for that, then
        # the prefix's Wine is ended, whatever is left in it.
        waited=0
        while runs_in_prefix 'PLOVIDAR\.exe' && [ "$waited" -lt 30 ]; do
          sleep 1
          waited=$((waited + 1))
        done
        "$WINESERVER" -k 2>/dev/null || true
        "$WINESERVER" -w 2>/dev/null || true
        echo "ended Wine in $WINEPREFIX"
      fi
      ;;
    *) echo "PLOVIDAR started (pid $wait_for): Ctrl+Alt+Down turns the display under the pointer upside down, Ctrl+Alt+Up turns it back; scripts/run.sh /U closes it" ;;
  esac
else
  echo "PLOVIDAR is a Windows program: build it with scripts/build.sh and run build/win32/PLOVIDAR.exe on Windows" >&2
  exit 1
fi
