#!/bin/sh
# The icon in the tree is the one its script draws: res/make_icon.py, run
# again, must give the very bytes of res/PLOVIDAR.ico.
#
#   same-icon.sh SOURCE-DIR
set -u
src=${1:?usage: same-icon.sh SOURCE-DIR}
command -v python3 >/dev/null ||
  { echo "FAIL: python3 is not installed (scripts/install-deps.sh installs it)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/plovidar-icon.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
ico=$src/res/PLOVIDAR.ico
python3 "$src/res/make_icon.py" "$work/PLOVIDAR.ico" || { echo "FAIL: res/make_icon.py failed"; exit 1; }
if cmp -s "$ico" "$work/PLOVIDAR.ico"; then
  echo "same bytes: res/make_icon.py draws res/PLOVIDAR.ico ($(wc -c <"$ico") bytes)"
  exit 0
fi
echo "FAIL: res/make_icon.py draws $(wc -c <"$work/PLOVIDAR.ico") bytes that differ from the" \
     "$(wc -c <"$ico") of res/PLOVIDAR.ico; offset (decimal) and differing bytes (octal), first 20:"
cmp -l "$ico" "$work/PLOVIDAR.ico" | head -n 20
exit 1
