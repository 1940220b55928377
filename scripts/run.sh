#!/bin/sh
# Installs what is missing, builds PLOVIDAR and starts it. On Linux it runs
# under Wine, in your usual Wine prefix; it stays resident and hidden until
# you run "scripts/run.sh /U". Arguments go to PLOVIDAR.exe.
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
    export PLOVIDAR_WINEPREFIX="$PWD/build/run-prefix-$arch"
    tests/wine/setup-prefix.sh >/dev/null
  else
    export PLOVIDAR_WINEPREFIX="${WINEPREFIX:-$HOME/.wine}"
  fi
  . tests/wine/env.sh
  # Detached: the program stays resident after this script ends.
  nohup "$WINE" "$exe" "$@" >/dev/null 2>&1 &
  wait_for=$!
  case " $* " in
    *"/U"*|*"/u"*) wait "$wait_for" 2>/dev/null || true; echo "asked the running PLOVIDAR to close" ;;
    *) echo "PLOVIDAR started (pid $wait_for): Ctrl+Alt+Down turns the display under the pointer upside down, Ctrl+Alt+Up turns it back; scripts/run.sh /U closes it" ;;
  esac
else
  echo "PLOVIDAR is a Windows program: build it with scripts/build.sh and run build/win32/PLOVIDAR.exe on Windows" >&2
  exit 1
fi
