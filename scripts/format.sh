#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that every C++ source of the tree is laid out as .clang-format says
# (status 1, and what differs, when one is not), or with --fix rewrites them
# so. Build directories (those that hold a CMakeCache.txt) are left out.
# Usage: scripts/format.sh [--fix]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
sources() {
  find "$top" -type d \( -name .git -o -exec test -e '{}/CMakeCache.txt' \; \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z
}

if [ "${1:-}" = --fix ]; then
  sources | xargs -0 clang-format -i --style=file
  exit 0
fi
[ $# -eq 0 ] || { echo "usage: scripts/format.sh [--fix]" >&2; exit 2; }

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if sources | xargs -0 clang-format --dry-run -Werror --style=file 2>"$log"; then
  echo "format: $(sources | tr -cd '\0' | wc -c) files as .clang-format lays them out"
  exit 0
fi
head -60 "$log" >&2
files=$(grep -oE '^[^:]+\.(cpp|h):[0-9]+:[0-9]+: error' "$log" | cut -d: -f1 | sort -u)
echo "format: $(grep -cE ': error: code should be clang-formatted' "$log") places in $(echo "$files" | wc -l)" \
  "files differ from .clang-format; scripts/format.sh --fix rewrites them" >&2
exit 1
