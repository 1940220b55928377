#!/bin/sh
# Every C and C++ file of the tree is formatted as .clang-format says:
#
#   tests/sources/clang-format.sh SOURCE-DIR
#
# clang-format names each line it would change.
set -u
src=${1:?usage: clang-format.sh SOURCE-DIR}
command -v clang-format >/dev/null ||
  { echo "FAIL: clang-format is not installed (scripts/install-deps.sh installs it)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/plovidar-clang-format.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
"$(dirname "$0")/list-files.sh" "$src" | grep -E '\.(c|cpp|h)$' >"$work/files"
count=$(wc -l <"$work/files")
[ "$count" -gt 0 ] || { echo "FAIL: no C or C++ file found in $src"; exit 1; }

cd "$src" || exit 2
if tr '\n' '\0' <"$work/files" | xargs -0 clang-format --dry-run --Werror; then
  echo "$(clang-format --version): all $count C and C++ files formatted"
  exit 0
fi
echo "FAIL: clang-format would change the files above ($count checked); clang-format -i fixes them"
exit 1
