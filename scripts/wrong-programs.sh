#!/bin/bash
# The suite measured by the wrong programs it rejects. Each patch in
# tests/wrong-programs/ breaks the program the way a developer's mistake
# would and names the tests that must reject it:
#
#   What it breaks: <one line>
#   Rejected by: <a ctest -R regular expression over the 64-bit tree>
#   <optional lines of explanation>
#   diff --git a/<path> b/<path>
#   ... (a diff of app/, frame/, rotation/, vendor/, framework/ or res/)
#
# Usage: scripts/wrong-programs.sh [NAME...]
#
# Copies the tracked files of this working tree, as they are now (changes not
# yet committed included), into one scratch tree under build/wrong-programs/,
# builds it for 64-bit Windows with the tests, and checks that the tree as it
# is passes every test the patches name. Then, for each patch (or each one
# named, with or without ".patch"): applies it, builds again (only what it
# touched), runs only its tests, and takes it out again. The scratch tree,
# its build and its Wine prefix stay for the next run, so a run after the
# first builds little.
#
# Ends with a summary line, and non-zero when any wrong program passes its
# tests, no longer applies (renew it: its code has moved), does not build or
# names no test, or when the tree as it is fails a named test. Not part of
# the test command: run it before resolving an issue that changes a test or
# the harness. Logs: build/wrong-programs/logs/.
set -u
cd "$(dirname "$0")/.." || exit 2
top=$(pwd)
table=$top/tests/wrong-programs
work=$top/build/wrong-programs
base=$work/base  # this working tree's tracked files, as they are now
src=$work/src    # base with one patch applied at a time
bld=$work/win64
logs=$work/logs

say() { printf '%s\n' "$*"; }
stop() {
  say "$1" >&2
  say "wrong programs: none judged"
  exit 2
}

# The patches to run: every one, or those named.
patches=()
if [ $# -eq 0 ]; then
  for p in "$table"/*.patch; do
    [ -f "$p" ] && patches+=("$p")
  done
  [ ${#patches[@]} -gt 0 ] || stop "no patch in $table"
else
  for name in "$@"; do
    name=${name##*/}
    p=$table/${name%.patch}.patch
    [ -f "$p" ] || stop "no wrong program named $name in $table"
    patches+=("$p")
  done
fi

# "What it breaks" and "Rejected by" of a patch, from its first two lines.
breaks_of() { sed -n '1s/^What it breaks: //p' "$1"; }
regex_of() { sed -n '2s/^Rejected by: //p' "$1"; }
for p in "${patches[@]}"; do
  [ -n "$(breaks_of "$p")" ] && [ -n "$(regex_of "$p")" ] ||
    stop "${p##*/}: the first two lines must be \"What it breaks: ...\" and \"Rejected by: ...\""
  grep -q '^diff --git ' "$p" || stop "${p##*/}: holds no diff"
done

scripts/install-deps.sh || stop "installing the dependencies failed"
mkdir -p "$base" "$src" "$logs" || stop "cannot make $work"

# sync FROM TO [FILE-LIST]: makes TO hold exactly the files listed (every
# file of FROM when no list is given), writing only those that differ, so
# that the build sees only what changed as new.
sync() {
  from=$1 to=$2 list=${3:-}
  if [ -z "$list" ]; then
    list=$work/files
    (cd "$from" && find . -type f | sed 's|^\./||' | sort) >"$list"
  fi
  while IFS= read -r f; do
    if ! cmp -s "$from/$f" "$to/$f"; then
      mkdir -p "$(dirname "$to/$f")" && cp "$from/$f" "$to/$f" || return 1
    fi
  done <"$list"
  (cd "$to" && find . -type f | sed 's|^\./||' | sort) | comm -13 "$list" - |
    while IFS= read -r f; do rm -f "$to/$f"; done
}

# The working tree's tracked files that exist (a file deleted but not yet
# committed is left out, as a commit would leave it).
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || stop "$top is no git checkout"
git ls-files -z | tr '\0' '\n' | while IFS= read -r f; do [ -f "$f" ] && say "$f"; done |
  sort >"$work/tracked"
sync "$top" "$base" "$work/tracked" || stop "could not copy the tree into $base"
sync "$base" "$src" || stop "could not copy the tree into $src"

build() {
  { cmake --no-warn-unused-cli -S "$src" -B "$bld" \
      -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchain-x86_64-w64-mingw32.cmake" -DPLOVIDAR_TESTS=ON &&
    cmake --build "$bld" -j "$(nproc 2>/dev/null || echo 2)"; } >"$1" 2>&1
}

# run_tests REGEX LOG: runs the tests REGEX names; answers ctest's status.
run_tests() {
  ctest --test-dir "$bld" -R "$1" --no-tests=error --output-on-failure >"$2" 2>&1
}

# The tests a ctest log names as failed, the Wine prefix's own set-up and
# tear-down left out; one a line.
failed_tests() {
  sed -n '/^The following tests FAILED:/,/^$/p' "$1" | sed -n 's/^[[:space:]]*[0-9]* - //p' |
    grep -Ev '^wine\.(prefix|stop) '
}

# The first failure message of a log, up to eight lines of it.
first_failure() {
  awk '/Failure$/ { on = 1 }
       on && /^\[  FAILED/ { exit }
       on && NF { print "      " $0; if (++n == 8) exit }' "$1"
}

started=$(date +%s)
say "building the tree as it is in $bld"
build "$logs/base-build.log" || stop "the tree as it is does not build: $logs/base-build.log"

# The numbers of the tests a regular expression names, the Wine prefix's
# set-up and tear-down left out (CTest adds them to any run that needs them).
numbers_of() {
  ctest --test-dir "$bld" -N -R "$1" |
    sed -n 's/^ *Test *#\([0-9]*\): \(.*\)$/\1 \2/p' | grep -Ev ' wine\.(prefix|stop)$' | cut -d' ' -f1
}

# Every test a patch names must pass on the tree as it is, else its failure
# on the wrong program proves nothing. One run for all of them: CMake's
# regular expressions take too few groups to join the patches' into one.
numbers=""
declare -A names_none=()
for p in "${patches[@]}"; do
  n=$(numbers_of "$(regex_of "$p")" | tr '\n' ',')
  [ -n "$n" ] || names_none[$p]=1
  numbers="$numbers$n"
done
[ -n "$numbers" ] || stop "no patch names a test of $bld"
numbers=$(say "${numbers%,}" | tr ',' '\n' | sort -nu | tr '\n' ',')
say "running every named test on the tree as it is"
if ! ctest --test-dir "$bld" -I "0,0,0,${numbers%,}" --output-on-failure >"$logs/base-tests.log" 2>&1
then
  failed_tests "$logs/base-tests.log" >&2
  stop "the tree as it is fails the tests above (or they could not run): $logs/base-tests.log"
fi
say "the tree as it is passes them ($(say "${numbers%,}" | tr ',' '\n' | wc -l) tests)," \
  "$(($(date +%s) - started)) s"

rejected=0
wrong=()
for p in "${patches[@]}"; do
  name=${p##*/}
  name=${name%.patch}
  regex=$(regex_of "$p")
  log=$logs/$name.log
  t0=$(date +%s)
  say ""
  say "$name: $(breaks_of "$p")"
  verdict=""
  if [ -n "${names_none[$p]:-}" ]; then
    say "  NAMES NO TEST: $regex"
    wrong+=("$name: NAMES NO TEST: $regex")
    continue
  fi
  # Only the program's own sources: a wrong program never changes a test.
  paths=$(cd "$src" && GIT_CEILING_DIRECTORIES=$work git apply --numstat "$p" 2>"$log" |
    cut -f 3-)
  if [ -z "$paths" ]; then
    verdict="NO LONGER APPLIES: renew it (its code has moved)"
  elif say "$paths" | grep -Ev '^(app|frame|rotation|vendor|framework|res)/' >"$log.other"; then
    verdict="CHANGES MORE THAN THE PROGRAM: $(tr '\n' ' ' <"$log.other")"
  elif ! (cd "$src" && GIT_CEILING_DIRECTORIES=$work git apply "$p") >>"$log" 2>&1; then
    verdict="NO LONGER APPLIES: renew it (its code has moved)"
  elif ! build "$log.build"; then
    verdict="DOES NOT BUILD: $log.build"
  elif run_tests "$regex" "$log"; then
    verdict="PASSES its tests: $regex"
  elif grep -q 'No tests were found' "$log"; then
    verdict="NAMES NO TEST: $regex"
  elif [ -z "$(failed_tests "$log")" ]; then
    verdict="COULD NOT RUN its tests: $log"
  fi
  rm -f "$log.other"
  sync "$base" "$src" || stop "could not take $name out again"
  if [ -z "$verdict" ]; then
    rejected=$((rejected + 1))
    count=$(failed_tests "$log" | wc -l)
    say "  rejected by $count test(s), $(($(date +%s) - t0)) s:"
    failed_tests "$log" | head -n 5 | sed 's/^/    /'
    [ "$count" -gt 5 ] && say "    ..."
    first_failure "$log"
  else
    say "  $verdict"
    wrong+=("$name: $verdict")
  fi
done

say ""
for w in "${wrong[@]}"; do say "NOT REJECTED: $w"; done
say "wrong programs: ${#patches[@]} run, $rejected rejected, ${#wrong[@]} not;" \
  "$(($(date +%s) - started)) s"
[ ${#wrong[@]} -eq 0 ]
