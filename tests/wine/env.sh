# shellcheck shell=sh
# Sourced by the Wine scripts: where the test prefix lives and which loader
# runs 64-bit programs. PLOVIDAR_WINEPREFIX must be set by the caller.
: "${PLOVIDAR_WINEPREFIX:?set PLOVIDAR_WINEPREFIX to the test prefix}"
export WINEPREFIX="$PLOVIDAR_WINEPREFIX"
export WINEARCH="${PLOVIDAR_WINEARCH:-win64}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko: nothing here needs them, and there is no network to
# fetch them from.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Under user-mode emulation (scripts/setup-win32-emulation.sh) qemu gives a
# 32-bit process an address space of 2.25 GiB: the 2 GiB of a Windows program
# that is not large-address aware, and room above for Wine's own libraries.
# qemu 7.2 searches its whole address space for each mapping that Wine's
# start-up asks for at a place already taken, some 66,000 of them: with the
# 4 GiB it gives by default a 32-bit start took 70 s of CPU here, with this
# about 20 s. Where 32-bit code runs natively, nothing reads it.
export QEMU_RESERVED_VA="${QEMU_RESERVED_VA:-0x90000000}"
# The loader, named directly: once wine32 is installed, plain "wine" picks
# the 32-bit one for everything.
if [ "$WINEARCH" = win32 ]; then
  WINE=/usr/lib/wine/wine
elif [ -x /usr/lib/wine/wine64 ]; then
  WINE=/usr/lib/wine/wine64
else
  WINE=$(command -v wine64 || command -v wine)
fi
if [ -x /usr/lib/wine/wineserver ]; then
  WINESERVER=/usr/lib/wine/wineserver
else
  WINESERVER=$(command -v wineserver)
fi
export WINE WINESERVER

# server_prefix N
# The prefix of the tree's Wine server N. A tree's tests may be spread over
# several servers, PLOVIDAR_WINE_SERVERS of them (tests/CMakeLists.txt), each
# with a prefix of its own: server 0 in PLOVIDAR_WINEPREFIX, server n beside
# it in "PLOVIDAR_WINEPREFIX-n". The hot keys, the single-instance mutex and
# the desktop belong to one server, so tests in two servers never meet.
server_prefix() {
  if [ "$1" -eq 0 ]; then
    echo "$PLOVIDAR_WINEPREFIX"
  else
    echo "$PLOVIDAR_WINEPREFIX-$1"
  fi
}

# wine_start OUT ERR PROGRAM [ARGS...]
# Runs a Windows program in the prefix, its output and its errors appended
# to the files OUT and ERR (which may be one file), and answers its exit
# status. Rarely, a few times in some thousands of starts, Wine ends a start
# in failure before the program has run: no output at all, in under a tenth
# of a second. The programs run so are GoogleTest programs, which write
# before they can fail, so such a start is said and made once more. It is
# recorded as well, a line appended to the file PLOVIDAR_STARTS_AGAIN
# names (wine.sh names one in the build tree unless the caller did): a run
# can then say how often it needed a second start, which would otherwise
# go unseen in the output of a test that passed.
# Rarer still, glibc's loader fails inside a process Wine starts: Wine goes
# on without the Unix half of a library (win32u.dll's, and the program ends
# because it cannot make a window), and glibc says on the way out that its
# list of loaded objects is broken ("Inconsistency detected by ld.so"). No
# program of ours writes that line, so a failed run that holds it is made
# once more too, and recorded the same way.
wine_start() (
  out=$1 err=$2
  shift 2
  "$WINE" "$@" </dev/null >>"$out" 2>>"$err"
  status=$?
  why=
  if [ "$status" -eq 0 ]; then
    :
  elif [ ! -s "$out" ] && [ ! -s "$err" ]; then
    echo "${0##*/}: Wine ended with status $status before $1 wrote anything;" \
         "starting it once more" >&2
    why="no output"
  elif grep -qs '^Inconsistency detected by ld\.so: ' "$out" "$err"; then
    echo "${0##*/}: $1 failed with status $status where glibc's loader broke;" \
         "starting it once more" >&2
    why="a broken glibc loader in the output"
  fi
  if [ -n "$why" ]; then
    if [ -n "${PLOVIDAR_STARTS_AGAIN:-}" ]; then
      echo "$(date '+%Y-%m-%d %H:%M:%S') ${0##*/}: status $status and $why from $*" \
        >>"$PLOVIDAR_STARTS_AGAIN"
    fi
    "$WINE" "$@" </dev/null >>"$out" 2>>"$err"
    status=$?
  fi
  exit "$status"
)

# hold_prefix_lock "$0" "$@"
# Runs the calling script again from its start, holding the lock of the
# prefix (a file beside it), unless it holds that lock already: two test
# programs linked side by side may both want the prefix made, and no two
# tests may run in one prefix at once (wine.sh). What the script starts does
# not inherit the lock (flock -o): a wineserver that stays up must not keep
# it.
hold_prefix_lock() {
  [ "${PLOVIDAR_PREFIX_LOCKED:-}" = "$WINEPREFIX" ] && return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  PLOVIDAR_PREFIX_LOCKED=$WINEPREFIX
  export PLOVIDAR_PREFIX_LOCKED
  exec flock -o "$WINEPREFIX.lock" "$@"
}

# copy_prefix FROM
# Makes the prefix a copy of the prefix FROM, which is made and in which no
# server runs: booting a prefix runs Wine's 32-bit half under emulation
# where wine32 is installed on a host that only emulates it, minutes each
# time, and a copy takes seconds.
copy_prefix() {
  rm -rf "$WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")"
  cp -a "$1" "$WINEPREFIX"
}

# make_prefix
# Makes the prefix with wineboot and waits until wineboot has finished. The
# loader waits at most five minutes for that; under emulation on a loaded
# machine making a prefix can take longer, and it goes on after the loader
# has given up. So the wait is for wineboot itself, found among this
# prefix's processes, for up to 30 minutes. Fails when the prefix has no
# kernel32.dll then.
make_prefix() {
  "$WINE" wineboot -i </dev/null >/dev/null 2>&1 || true
  waited=0
  while runs_in_prefix wineboot && [ "$waited" -lt 1800 ]; do
    sleep 5
    waited=$((waited + 5))
  done
  [ -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ]
}

# runs_in_prefix PATTERN
# Whether a process of this prefix runs whose command line matches PATTERN
# (grep -i): runs_in_prefix wineboot, runs_in_prefix 'PLOVIDAR\.exe'.
runs_in_prefix() {
  for proc in /proc/[0-9]*; do
    # Other users' processes, and those that end meanwhile, cannot be read.
    { tr '\0' '\n' <"$proc/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" ||
      continue
    { tr '\0' ' ' <"$proc/cmdline"; } 2>/dev/null | grep -qi "$1" && return 0
  done
  return 1
}

# hold_session
# Starts one idle Windows program that waits until the wineserver ends (a
# "pause" reading from a pipe that never gets a byte). Wine stops its
# services when the last program of a session ends, and the next program
# start starts them all again: with the session held they start once for a
# whole test run, not once for every test program.
hold_session() {
  session="$WINEPREFIX/.plovidar-session"
  [ -p "$session" ] || mkfifo "$session"
  "$WINE" cmd /c pause <>"$session" >/dev/null 2>&1 &
}
