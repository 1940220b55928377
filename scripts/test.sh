#!/bin/sh
# The test command: installs what is missing, builds both programs and runs
# every test under Wine. Ends with a summary line over every test that ran
# or was skipped, and one failed for each part that could not run; the line
# before it says how many test programs Wine had to start a second time.
#
# How the run is laid out, and why (docs/testing.md, "How the run is laid out"):
# one Wine prefix is booted and every other is a copy of it; where 32-bit
# programs run only under emulation, the two walks through the shipped
# 32-bit program start as soon as their build is ready and run beside the
# 64-bit build and suite, each walk in a Wine server of its own; the 64-bit
# suite runs one test in each of its servers at a time.
set -u
cd "$(dirname "$0")/.." || exit 1

work=$(mktemp -d "${TMPDIR:-/tmp}/plovidar-test.XXXXXX") || {
  echo "no temporary directory" >&2
  echo "0 passed, 1 failed"
  exit 1
}
walks=
template=
finish() {
  # A part that is still running when the run ends early goes with it.
  for job in $walks $template; do
    kill "$job" 2>/dev/null
  done
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
# Every start that Wine ended before the program wrote anything, and that was
# made once more (tests/wine/env.sh), is recorded here: in the build's case
# listings and in the tests.
PLOVIDAR_STARTS_AGAIN=$work/starts-again
export PLOVIDAR_STARTS_AGAIN
jobs=$(nproc 2>/dev/null || echo 2)

status=0
passed=0
failed=0
skipped=0

# A part that could not run counts as one failed test.
part_failed() {
  echo "$1" >&2
  status=1
  failed=$((failed + 1))
}

summary() {
  again=0
  [ -f "$work/starts-again" ] && again=$(wc -l <"$work/starts-again")
  echo "Second starts: $again (test programs whose first start Wine ended before they wrote anything, or where glibc's loader broke)"
  [ "$again" -eq 0 ] || sed 's/^/  /' "$work/starts-again"
  echo "$passed passed, $failed failed, $skipped skipped"
  exit $status
}

# run_ctest [--aside] NAME DIR [CTEST-ARGS...]
# Runs CTest in one build tree, its output shown as it comes (with --aside
# only kept, for a part that runs beside another) and kept in NAME.log, and
# writes its counts into NAME.counts: passed, failed, skipped. A run that
# fails without a summary of its own counts as one failed test. CTest counts
# a skipped test among the passed ones and names it under "The following
# tests did not run:"; here it counts as skipped.
run_ctest() {
  aside=
  if [ "$1" = --aside ]; then
    aside=1
    shift
  fi
  name=$1 dir=$2
  shift 2
  if [ -n "$aside" ]; then
    touch "$work/$name.aside"
    ctest --test-dir "$dir" --output-on-failure "$@" >"$work/$name.log" 2>&1
    rc=$?
  else
    { ctest --test-dir "$dir" --output-on-failure "$@"; echo $? >"$work/$name.rc"; } 2>&1 |
      tee "$work/$name.log"
    rc=$(cat "$work/$name.rc")
  fi
  summary=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$work/$name.log" |
            tail -n 1)
  if [ -n "$summary" ]; then
    f=$(echo "$summary" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
    n=$(echo "$summary" | sed -E 's/.* failed out of ([0-9]+).*/\1/')
    s=$(awk '/^The following tests did not run:/ { inside = 1; next }
             inside && /^[[:space:]]*$/ { inside = 0 }
             inside && /\(Skipped\)$/ { count++ }
             END { print count + 0 }' "$work/$name.log")
  else
    f=1 n=1 s=0
  fi
  [ "$rc" -eq 0 ] || [ "$f" -gt 0 ] || { f=1; n=$((n + 1)); }
  echo "$((n - f - s)) $f $s" >"$work/$name.counts"
}

# Adds the counts of run_ctest NAME to the totals, and shows the output of
# one that ran aside.
count() {
  [ ! -f "$work/$1.aside" ] || cat "$work/$1.log"
  if [ -f "$work/$1.counts" ]; then
    read -r p f s <"$work/$1.counts"
  else
    p=0 f=1 s=0
  fi
  passed=$((passed + p))
  failed=$((failed + f))
  skipped=$((skipped + s))
  [ "$f" -eq 0 ] || status=1
}

# The same suite runs against the 32-bit build where this host runs 32-bit
# Windows programs natively. Where it cannot, the 32-bit build's host tests
# (which need no Wine: the XP import check, the reproducible release, the
# sources) run always, and the shipped 32-bit program gets the walks under
# emulation when asked for with PLOVIDAR_WIN32_SMOKE=1: setting emulation up
# changes the host.
native=
emulated=
if scripts/can-run-win32.sh; then
  native=1
elif [ "${PLOVIDAR_WIN32_SMOKE:-}" = 1 ]; then
  emulated=1
fi

if ! scripts/install-deps.sh ${emulated:+--win32-emulation}; then
  part_failed "installing the dependencies failed"
  summary
fi
started=$(date +%s)
if [ -n "$emulated" ] && ! scripts/setup-win32-emulation.sh; then
  part_failed "32-bit smoke test FAILED: emulation could not be set up"
  emulated=
fi

# Every prefix of the run is a copy of one that Wine boots once, here, while
# the programs build (tests/wine/setup-prefix.sh): where wine32 is installed
# on a host that only emulates it, booting runs Wine's 32-bit half under
# emulation, minutes each time.
PLOVIDAR_WINE_TEMPLATES=$PWD/build/wine-templates
export PLOVIDAR_WINE_TEMPLATES
PLOVIDAR_WINEPREFIX=$PLOVIDAR_WINE_TEMPLATES/win64 PLOVIDAR_WINEARCH=win64 \
  tests/wine/setup-prefix.sh --made >"$work/template.log" 2>&1 &
template=$!

# Under emulation the 32-bit tree builds what runs here alone (the program,
# the walks and the XP check's counter-example), and its tests start as soon
# as it is built, beside the 64-bit build and suite: the walks, each in a
# Wine server of its own, and the host tests.
if [ -n "$emulated" ]; then
  if PLOVIDAR_TARGETS="PLOVIDAR plovidar_walkthrough xp_vista_only" scripts/build.sh win32; then
    {
      run_ctest --aside win32 build/win32 -L '^(walk|host)$' -j "$((jobs + 1))" \
        --resource-spec-file "$PWD"/build/win32/wine-servers.json
      echo "32-bit smoke test under emulation took $(($(date +%s) - started)) s" >>"$work/win32.log"
    } &
    walks=$!
  else
    part_failed "the 32-bit build failed"
    emulated=
  fi
elif ! scripts/build.sh win32; then
  part_failed "the 32-bit build failed"
  native=
fi
win32_built=$status

if scripts/build.sh win64; then
  run_ctest win64 build/win64 -j "$jobs" --resource-spec-file "$PWD"/build/win64/wine-servers.json
  count win64
else
  part_failed "the 64-bit build failed"
fi

if [ -n "$walks" ]; then
  wait "$walks"
  walks=
  count win32
elif [ "$win32_built" -eq 0 ]; then
  if [ -n "$native" ]; then
    run_ctest win32 build/win32 -j "$jobs" --resource-spec-file "$PWD"/build/win32/wine-servers.json
  else
    run_ctest win32 build/win32 -L '^host$' -j "$jobs"
  fi
  count win32
fi
if [ -z "$native" ] && [ "${PLOVIDAR_WIN32_SMOKE:-}" != 1 ]; then
  # Counted among the skipped: the summary must not read as if the
  # shipped program had been run.
  echo "32-bit smoke test skipped: this host cannot run 32-bit Windows programs natively;" \
       "PLOVIDAR_WIN32_SMOKE=1 scripts/test.sh sets up emulation (qemu, binfmt_misc, wine32) and runs it"
  skipped=$((skipped + 1))
fi
# Where booting it failed, the first prefix that needed it tried once more,
# and its tests say how that went.
wait "$template" || cat "$work/template.log"
template=
summary
