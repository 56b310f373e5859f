#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole-process benchmark: kelsim's commands on synthetic machines,
# each timed side by side with python3's json.load of the same machine file
# (the JSON yardstick), and their peak memory against the file's size. Each
# figure is the best of three runs. It measures; nothing checks its numbers.
#
# Usage: bench/kelsim_bench.sh [BUILD_DIR [ITEMS...]]   (default: build 10000 100000)
#
# Columns: the command, its seconds and their ratio to json.load's, its peak
# resident memory (MB) and its ratio to the file's size, and per item: the
# microseconds and the bytes, which stay flat where a command is linear.
set -euo pipefail
build=${1:-build}
shift || true
[ $# -gt 0 ] || set -- 10000 100000
kelsim=$build/kelsim
[ -x "$kelsim" ] || { echo "kelsim_bench.sh: no $kelsim; build first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "kelsim_bench.sh: needs /usr/bin/time (Debian package time)" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kelsim-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# "SECONDS KB", the best of three runs of the command (its output dropped;
# a command that exits non-zero, such as a diff that finds changes, counts).
# $prepare, when set, runs untimed before each run.
best() {
  local start end t m best_t="" best_m=""
  for _ in 1 2 3; do
    [ -z "${prepare-}" ] || eval "$prepare"
    start=$EPOCHREALTIME
    /usr/bin/time -f "%M" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || true
    end=$EPOCHREALTIME
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
    m=$(tail -n 1 "$work/time")
    if [ -z "$best_t" ] || awk -v a="$t" -v b="$best_t" 'BEGIN { exit !(a < b) }'; then best_t=$t; fi
    if [ -z "$best_m" ] || [ "$m" -lt "$best_m" ]; then best_m=$m; fi
  done
  echo "$best_t $best_m"
}

row() { # NAME ITEMS FILE_BYTES YARDSTICK_SECONDS SECONDS KB
  awk -v name="$1" -v n="$2" -v size="$3" -v y="$4" -v t="$5" -v kb="$6" 'BEGIN {
    printf "  %-36s %7.3f s %6.2fx json %8.1f MB %6.2fx file %8.2f us/item %8.0f B/item\n",
      name, t, t / y, kb / 1024, kb * 1024 / size, t * 1e6 / n, kb * 1024 / n }'
}

printf "kelsim whole-process benchmark (%s)\n" "$("$kelsim" --version 2>/dev/null | head -n 1 || echo kelsim)"
for items in "$@"; do
  machine=$work/m$items.json
  "$kelsim" new --force --profile "synthetic:$items" "$machine" >/dev/null
  cp "$machine" "$work/copy$items.json"
  # The same machine with an item inserted first, so that the two files'
  # names part at once: diff holds the first machine whole from there.
  python3 -c 'import json, sys; m = json.load(open(sys.argv[1])); m["items"].insert(0, dict(m["items"][0], name="Inserted")); json.dump(m, open(sys.argv[2], "w"))' "$machine" "$work/i$items.src.json"
  "$kelsim" new --force --profile "$work/i$items.src.json" "$work/i$items.json" >/dev/null
  rm "$work/i$items.src.json"
  "$kelsim" run --machine "$machine" -- -dump >"$work/d$items.dump"
  size=$(stat -c %s "$machine")
  prepare=""
  read -r yt ym < <(best python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$machine")
  printf "\n%s items, a machine file of %.1f MB; json.load: %.3f s, %.1f MB\n" "$items" \
    "$(awk -v s="$size" 'BEGIN { print s / 1048576 }')" "$yt" "$(awk -v k="$ym" 'BEGIN { print k / 1024 }')"
  # NAME|PREPARE|COMMAND
  while IFS='|' read -r name prepare command; do
    read -r t m < <(eval best "$command")
    row "$name" "$items" "$size" "$yt" "$t" "$m"
  done <<EOF
json.load (the yardstick)||python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$machine"
kelsim run -- -v||"$kelsim" run --machine "$machine" -- -v
kelsim try -- -v||"$kelsim" try --machine "$machine" -- -v
kelsim try -- -w (one item)||"$kelsim" try --machine "$machine" -- -w Synth00001Enable:0
kelsim run -- -w (one item, saved)|cp "$machine" "$work/w$items.json"|"$kelsim" run --machine "$work/w$items.json" -- -w Synth00001Enable:0
kelsim diff (same machines)||"$kelsim" diff "$machine" "$work/copy$items.json"
kelsim diff (one item changed)||"$kelsim" diff "$machine" "$work/w$items.json"
kelsim diff (an item inserted first)||"$kelsim" diff "$machine" "$work/i$items.json"
kelsim import of its dump||"$kelsim" import --force "$work/d$items.dump" "$work/twin$items.json"
kelsim new (the profile, saved)||"$kelsim" new --force --profile "synthetic:$items" "$work/new$items.json"
EOF
done
