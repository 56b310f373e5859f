#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds kelsim, the one program it runs (a fresh build directory without the
# tests and what they need), and runs KelCfg with the given arguments on the
# built-in default emulated machine, e.g. ./demo.sh -dump
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
options=(-DCMAKE_BUILD_TYPE=Release)
# A build directory that test.sh configured keeps its tests.
[ -f "$top/build/CMakeCache.txt" ] || options+=(-DKELCFG_TESTS=OFF)
"$top/scripts/setup.sh" --target kelsim build "${options[@]}"
exec "$top/build/kelsim" run -- "$@"
