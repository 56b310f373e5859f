#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks (as root, with apt-get; otherwise
# says what to install), then configures and builds into BUILD_DIR.
# Usage: scripts/setup.sh BUILD_DIR [cmake options...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: scripts/setup.sh BUILD_DIR [cmake options...]}
shift

packages=(cmake make g++ nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev libcrypt-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "setup: installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >&2
    apt-get install -y -qq "${missing[@]}" >&2
  else
    echo "setup: missing Debian packages: ${missing[*]}" >&2
    echo "setup: install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

# The Ansible module's test needs ansible-core alone, without the half a
# gigabyte of collections that it recommends.
if ! dpkg-query -W -f='${Status}' ansible-core 2>/dev/null | grep -q 'install ok installed'; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "setup: installing ansible-core" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >&2
    apt-get install -y -qq --no-install-recommends ansible-core >&2
  else
    echo "setup: missing Debian package: ansible-core" >&2
    echo "setup: install it with: sudo apt-get install --no-install-recommends ansible-core" >&2
    exit 1
  fi
fi

case "$build" in /*) ;; *) build="$top/$build" ;; esac
cmake -S "$top" -B "$build" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
