#!/bin/sh
# Makes the test prefix (once per build tree) and starts one wineserver that
# stays up for the whole test run, so that each process start is cheap.
# The prefix uses Wine's null graphics driver: no X server is needed.
#
#   setup-prefix.sh          the prefix and its server
#   setup-prefix.sh --held   the wine.prefix test: the same, and Wine's
#                            session held until the server ends (hold_session)
#   setup-prefix.sh --made   the prefix alone, leaving no wineserver up, for
#                            listing a test program's cases (list-cases.sh)
#
# A new prefix is made within the session that the tests then use (held
# from before it is made, with --held), with the driver setting in place
# before anything starts.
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
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  # The user registry starts with the null graphics driver; making the
  # prefix adds everything else to it.
  printf 'WINE REGISTRY Version 2\n\n[Software\\\\Wine\\\\Drivers] %s\n"Graphics"="null"\n' \
    "$(date +%s)" >"$WINEPREFIX/user.reg"
  "$WINESERVER" -p </dev/null >/dev/null 2>&1
  [ "$mode" = --held ] && hold_session
  make_prefix || { echo "wine prefix was not created: $WINEPREFIX" >&2; exit 1; }
  # A program that crashes ends at once, with its exception's code and Wine's
  # line naming the fault, instead of being held by Wine's debugger until
  # the test's time limit.
  "$WINE" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Debugger /d '' /f </dev/null >/dev/null 2>&1 ||
    { echo "wine prefix: the debugger could not be switched off" >&2; exit 1; }
  echo "$WINEARCH" >"$ready"
  if [ "$mode" = --made ]; then
    "$WINESERVER" -k 2>/dev/null || true
    "$WINESERVER" -w 2>/dev/null || true
    echo "wine prefix made: $WINEPREFIX"
    exit 0
  fi
elif [ "$mode" = --made ]; then
  exit 0
else
  "$WINESERVER" -p </dev/null >/dev/null 2>&1 || true  # may already be up
  [ "$mode" = --held ] && hold_session
fi
# The session's services must be up before the tests start: a test program
# that had to start them would leave them holding CTest's pipe. Making the
# prefix starts them, but unless the session is held they end with it;
# starting a program brings them back where they are missing.
"$WINE" cmd /c exit </dev/null >/dev/null 2>&1
echo "wine prefix ready: $WINEPREFIX"
