#!/bin/sh
# Prints the files of the source tree, one a line, relative to it: those that
# git tracks, and those it would, where this is a git checkout; else every
# file but build output.
#
#   tests/sources/list-files.sh SOURCE-DIR
set -u
cd "${1:?usage: list-files.sh SOURCE-DIR}" || exit 2
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files --cached --others --exclude-standard |
    while IFS= read -r f; do [ -f "$f" ] && printf '%s\n' "$f"; done
else
  find . -path ./build -prune -o -path ./dist -prune -o -path ./.git -prune -o -type f -print |
    sed 's|^\./||'
fi
