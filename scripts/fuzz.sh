#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the fuzz targets: one, or all of them one after the other, each for
# SECONDS (default 60), building them first when needed in build-asan/ (the
# sanitizer build of ./test.sh, which carries them).
#
# Usage: scripts/fuzz.sh [-j N] [TARGET|all] [SECONDS]
#        scripts/fuzz.sh seeds
#   -j N    run N targets at once (default 1); the build of the targets takes
#           CMAKE_BUILD_PARALLEL_LEVEL jobs (default: one per core)
#   seeds   rewrite the seed corpora (fuzz/corpus/TARGET/seed-*) from what the
#           tool and kelsim write today
#
# A run starts from the committed corpus, fuzz/corpus/TARGET, and keeps what
# it finds in build-asan/fuzz/runs/TARGET/ (corpus/, log, and any crash-*,
# leak-*, timeout- or oom- input), never in the source tree. The status is 1
# when any target found something.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-asan"
targets=(config_file catalogue smbios uefi_data value_answers variable_answers machine_file command_line dump)

# The longest input each target tries: a little over the largest input its
# code treats specially (a configuration line of 4096 bytes, a variable of
# 3988, a machine file with a few hundred items).
max_len() {
  case "$1" in
  config_file | catalogue | uefi_data) echo 16384 ;;
  machine_file) echo 65536 ;;
  smbios) echo 8192 ;;
  *) echo 2048 ;;
  esac
}

jobs=1
if [ "${1:-}" = "-j" ]; then
  jobs=${2:?usage: scripts/fuzz.sh [-j N] [TARGET|all] [SECONDS]}
  shift 2
fi
which=${1:-all}
seconds=${2:-60}

# The build of ./test.sh's sanitizer half, configured as it configures it.
build_targets() {
  local args=() t
  for t in "$@"; do args+=(--target "$t"); done
  "$top/scripts/setup.sh" "${args[@]}" build-asan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DKELCFG_TESTS=ON -DKELCFG_FUZZ=ON -DKELCFG_BENCH=OFF
}

if [ "$which" = "seeds" ]; then
  build_targets fuzz_make_seeds
  rm -f "$top"/fuzz/corpus/*/seed-*
  "$build/fuzz/fuzz_make_seeds" "$top/fuzz/corpus"
  exit 0
fi

if [ "$which" = "all" ]; then
  chosen=("${targets[@]}")
else
  case " ${targets[*]} " in
  *" $which "*) chosen=("$which") ;;
  *)
    echo "fuzz.sh: no target $which; the targets: ${targets[*]}" >&2
    exit 2
    ;;
  esac
fi
build_targets "${chosen[@]/#/fuzz_}"

# One target's run: its summary line goes to standard output, and a file
# "failed" beside its log when it ended badly or found something.
run_one() {
  local target=$1 dir="$build/fuzz/runs/$1"
  mkdir -p "$dir/corpus"
  rm -f "$dir/failed"
  local status=0
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=25 \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$dir/" "$dir/corpus" "$top/fuzz/corpus/$target" \
    >"$dir/log" 2>&1 || status=$?
  local last inputs findings
  last=$(grep -E '^#[0-9]+' "$dir/log" | tail -1 || true)
  inputs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log")
  findings=$(find "$dir" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \
    -o -name 'slow-unit-*' \) | wc -l)
  printf '%-17s status %d, %s inputs, %s, findings %d (%s)\n' "$target" "$status" "${inputs:-?}" \
    "$(echo "$last" | grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9]+[a-zA-Z]*' || echo '?')" "$findings" "$dir"
  if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    touch "$dir/failed"
  fi
}

for target in "${chosen[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  run_one "$target" &
done
wait
for target in "${chosen[@]}"; do
  if [ -e "$build/fuzz/runs/$target/failed" ]; then
    exit 1
  fi
done
