#!/bin/sh
# Makes the test prefix (once per build tree) and starts one wineserver that
# stays up for the whole test run, so that each process start is cheap.
# The prefix uses Wine's null graphics driver: no X server is needed.
#
#   setup-prefix.sh          the prefix and its server
#   setup-prefix.sh --held   the wine.prefix test: the prefix of every one of
#                            the tree's servers (server_prefix in env.sh,
#                            PLOVIDAR_WINE_SERVERS of them), each with its
#                            server and Wine's session held until the server
#                            ends (hold_session)
#   setup-prefix.sh --made   the prefix alone, leaving no wineserver up, for
#                            listing a test program's cases (list-cases.sh)
#
# A prefix is booted by Wine once, with the driver setting in place before
# anything starts; the other servers' prefixes are copies of it. Where
# PLOVIDAR_WINE_TEMPLATES names a folder, the prefix is a copy of the one
# booted there for its architecture (booted first where it is missing): the
# test command boots one for all its trees, as booting runs Wine's 32-bit
# half under emulation where wine32 is installed, minutes each time.
set -eu
. "$(dirname "$0")/env.sh"
hold_prefix_lock "$0" "$@"
mode=${1:-}

# Nothing that stays up may hold on to the caller's output: CTest waits for
# every writer of its pipe to go away.
#
# The mark of a finished prefix names its architecture: a tree configured
# again may want the other one.
ready="$WINEPREFIX/.plovidar-ready"
if [ "$(cat "$ready" 2>/dev/null)" != "$WINEARCH" ]; then
  "$WINESERVER" -k 2>/dev/null || true
  "$WINESERVER" -w 2>/dev/null || true
  template=${PLOVIDAR_WINE_TEMPLATES:+$PLOVIDAR_WINE_TEMPLATES/$WINEARCH}
  if [ -n "$template" ] && [ "$template" != "$WINEPREFIX" ]; then
    # Booted there unless it is already, or waited for while another boots it.
    PLOVIDAR_WINEPREFIX=$template "$0" --made >&2
    copy_prefix "$template"
  else
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    # The user registry starts with the null graphics driver; making the
    # prefix adds everything else to it.
    printf 'WINE REGISTRY Version 2\n\n[Software\\\\Wine\\\\Drivers] %s\n"Graphics"="null"\n' \
      "$(date +%s)" >"$WINEPREFIX/user.reg"
    "$WINESERVER" -p </dev/null >/dev/null 2>&1
    make_prefix || { echo "wine prefix was not created: $WINEPREFIX" >&2; exit 1; }
    # A program that crashes ends at once, with its exception's code and
    # Wine's line naming the fault, instead of being held by Wine's debugger
    # until the test's time limit.
    "$WINE" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
      /v Debugger /d '' /f </dev/null >/dev/null 2>&1 ||
      { echo "wine prefix: the debugger could not be switched off" >&2; exit 1; }
    "$WINESERVER" -k 2>/dev/null || true
    "$WINESERVER" -w 2>/dev/null || true
  fi
  echo "$WINEARCH" >"$ready"
  if [ "$mode" = --made ]; then
    echo "wine prefix made: $WINEPREFIX"
  fi
fi
if [ "$mode" = --made ]; then
  exit 0
fi

servers=1
if [ "$mode" = --held ]; then
  servers=${PLOVIDAR_WINE_SERVERS:-1}
fi
# The other servers' prefixes, copied while no server runs in the first.
base=$WINEPREFIX
n=1
while [ "$n" -lt "$servers" ]; do
  WINEPREFIX=$(server_prefix "$n")
  if [ "$(cat "$WINEPREFIX/.plovidar-ready" 2>/dev/null)" != "$WINEARCH" ]; then
    "$WINESERVER" -k 2>/dev/null || true
    WINEPREFIX=$base "$WINESERVER" -k 2>/dev/null || true
    WINEPREFIX=$base "$WINESERVER" -w 2>/dev/null || true
    copy_prefix "$base"
  fi
  n=$((n + 1))
done

n=0
while [ "$n" -lt "$servers" ]; do
  WINEPREFIX=$(server_prefix "$n")
  "$WINESERVER" -p </dev/null >/dev/null 2>&1 || true  # may already be up
  if [ "$mode" = --held ]; then
    hold_session
  fi
  # The session's services must be up before the tests start: a test program
  # that had to start them would leave them holding CTest's pipe. Starting a
  # program brings them up where they are missing.
  "$WINE" cmd /c exit </dev/null >/dev/null 2>&1
  echo "wine prefix ready: $WINEPREFIX"
  n=$((n + 1))
done
