#!/usr/bin/env bash
# Builds everything and runs KelCfg with the given arguments on the built-in
# default emulated machine, e.g. ./demo.sh -dump
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/setup.sh" build -DCMAKE_BUILD_TYPE=Release
exec "$top/build/kelsim" run -- "$@"
