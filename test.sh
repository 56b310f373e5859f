#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs every test: once in a plain build (g++), once under
# AddressSanitizer and UndefinedBehaviorSanitizer (clang), whose build also
# holds the fuzz targets; each of them runs briefly there as a test.
# CMAKE_BUILD_PARALLEL_LEVEL limits the build's jobs and the tests run at once
# (default: one per core).
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
"$top/scripts/setup.sh" build -DCMAKE_BUILD_TYPE=Release -DKELCFG_TESTS=ON
ctest --test-dir "$top/build" -j"$jobs" --output-on-failure
"$top/scripts/setup.sh" build-asan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DKELCFG_TESTS=ON \
  -DKELCFG_FUZZ=ON -DKELCFG_BENCH=OFF
ctest --test-dir "$top/build-asan" -j"$jobs" --output-on-failure
