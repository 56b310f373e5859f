#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what a fresh Debian machine lacks for the configured build (as
# root, with apt-get; otherwise says what to install), then configures and
# builds into BUILD_DIR: everything, or only the targets named by --target,
# with CMAKE_BUILD_PARALLEL_LEVEL jobs (default: one per core).
# Usage: scripts/setup.sh [--target NAME]... BUILD_DIR [cmake options...]
set -euo pipefail
usage="usage: scripts/setup.sh [--target NAME]... BUILD_DIR [cmake options...]"
top=$(cd "$(dirname "$0")/.." && pwd)
targets=()
while [ "${1-}" = --target ]; do
  targets+=("${2:?$usage}")
  shift 2
done
build=${1:?$usage}
shift
case "$build" in /*) ;; *) build="$top/$build" ;; esac

# CMake cannot change the compiler of a configured build directory: one
# configured with another compiler than the one asked for starts afresh.
for arg in "$@"; do
  case "$arg" in -DCMAKE_CXX_COMPILER=* | -DCMAKE_CXX_COMPILER:*=*) want_cxx=${arg#*=} ;; esac
done
if [ -n "${want_cxx-}" ] && [ -f "$build/CMakeCache.txt" ]; then
  have_cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
  if [ "$(command -v "$want_cxx" || echo "$want_cxx")" != "$(command -v "$have_cxx" || echo "$have_cxx")" ]; then
    rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
  fi
fi

# Whether a CMake option is on: the last -D of the command line, else what the
# build directory's cache holds, else DEFAULT.
option_on() {
  local name=$1 value=$2 arg
  if [ -f "$build/CMakeCache.txt" ]; then
    value=$(sed -n "s/^$name:BOOL=//p" "$build/CMakeCache.txt" | tail -1)
    value=${value:-$2}
  fi
  shift 2
  for arg in "$@"; do
    case "$arg" in -D"$name"=* | -D"$name":BOOL=*) value=${arg#*=} ;; esac
  done
  case "$(echo "$value" | tr '[:lower:]' '[:upper:]')" in
  OFF | 0 | NO | FALSE | N | IGNORE | "" | *-NOTFOUND) return 1 ;;
  esac
}

# install_missing [APT-GET OPTION]... -- PACKAGE...
install_missing() {
  local options=() missing=() p
  while [ "$1" != -- ]; do
    options+=("$1")
    shift
  done
  shift
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "setup: installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >&2
    apt-get install -y -qq ${options[@]+"${options[@]}"} "${missing[@]}" >&2
  else
    echo "setup: missing Debian packages: ${missing[*]}" >&2
    echo "setup: install them with: sudo apt-get install ${options[*]-} ${missing[*]}" >&2
    exit 1
  fi
}

# The tool, kelsim and kelcfg-apply; the tests (on unless KELCFG_TESTS=OFF)
# with what their checks of the man pages, completion and packages run; the
# benchmarks; the fuzz targets, with clang and its libFuzzer.
packages=(cmake make g++ nlohmann-json3-dev libcrypt-dev)
if option_on KELCFG_FUZZ OFF "$@"; then packages+=(clang libclang-rt-dev); fi
tests=false
if option_on KELCFG_TESTS ON "$@"; then
  tests=true
  packages+=(libgtest-dev libgmock-dev groff-base man-db lintian dpkg-dev debhelper file clang-format
    efibootmgr efivar dmidecode e2fsprogs)
  if option_on KELCFG_BENCH ON "$@"; then packages+=(libbenchmark-dev); fi
fi
install_missing -- "${packages[@]}"
# The Ansible module's test needs ansible-core alone, without the half a
# gigabyte of collections that it recommends; its sanity tests need the
# linters that ansible-test would otherwise fetch with pip.
if $tests; then
  install_missing --no-install-recommends -- ansible-core yamllint pycodestyle pylint python3-voluptuous
fi

cmake -S "$top" -B "$build" "$@" >/dev/null
target_args=()
for t in ${targets[@]+"${targets[@]}"}; do target_args+=(--target "$t"); done
cmake --build "$build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" ${target_args[@]+"${target_args[@]}"} >/dev/null
