#!/bin/sh
# Every shell script of the tree passes shellcheck at warning level, its
# sourced files followed:
#
#   tests/sources/shellcheck.sh SOURCE-DIR
#
# A shell script is a file named *.sh or *.sh.in, or one whose first line
# starts sh, dash or bash, among the files that list-files.sh names.
set -u
src=${1:?usage: shellcheck.sh SOURCE-DIR}
command -v shellcheck >/dev/null ||
  { echo "FAIL: shellcheck is not installed (scripts/install-deps.sh installs it)"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/plovidar-shellcheck.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
"$(dirname "$0")/list-files.sh" "$src" >"$work/files"
cd "$src" || exit 2

: >"$work/scripts"
while IFS= read -r f; do
  [ -f "$f" ] || continue
  case $f in
    *.sh | *.sh.in) echo "$f" >>"$work/scripts" ;;
    *) head -n 1 "$f" | grep -Eq '^#! *(/usr)?/bin/(env +)?(sh|dash|bash)( |$)' &&
         echo "$f" >>"$work/scripts" ;;
  esac
done <"$work/files"
count=$(wc -l <"$work/scripts")
[ "$count" -gt 0 ] || { echo "FAIL: no shell script found in $src"; exit 1; }

# One file per line, so that names hold no surprise for the shell.
if tr '\n' '\0' <"$work/scripts" | xargs -0 shellcheck -S warning -x; then
  echo "shellcheck $(shellcheck --version | sed -n 's/^version: //p'), warning level:" \
       "all $count shell scripts clean"
  exit 0
fi
echo "FAIL: shellcheck finds warnings or errors in the shell scripts above ($count checked)"
exit 1
