#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages that `cmake --build BUILD --target package` makes, made
# here with cpack from the built tree: their names, the files each holds, the
# dependencies that dpkg-shlibdeps computed, and a lintian run that reports
# no error (its warnings are printed).
# Usage: package_test.sh BUILD_DIR VERSION
. "$(dirname "$0")/common.sh"
build=$1 version=$2

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; exit 1; }
arch=$(dpkg --print-architecture)

# check_package NAME DEPENDENCY FILE...: the package holds exactly these files
# and depends on DEPENDENCY among others.
check_package() {
  local name=$1 dependency=$2
  shift 2
  local deb=$work/${name}_${version}_${arch}.deb
  [[ -f $deb ]] || { fail "no $(basename "$deb"): $(cd "$work" && ls ./*.deb)"; return; }
  local extra=()
  if [[ $name == kelcfg && -x $build/kelcfg-apply ]]; then
    extra=(/usr/sbin/kelcfg-apply /usr/share/man/man8/kelcfg-apply.8.gz
      /usr/share/bash-completion/completions/kelcfg-apply)
  fi
  local want got
  want=$(printf '%s\n' "$@" "${extra[@]}" | sort)
  got=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort)
  [[ $got == "$want" ]] || fail "$name holds other files:$(diff <(echo "$want") <(echo "$got") | sed 's/^/ /')"
  [[ $(dpkg-deb -f "$deb" Depends) == *"$dependency"* ]] ||
    fail "$name depends on '$(dpkg-deb -f "$deb" Depends)', without $dependency"
}

check_package kelcfg libc6 \
  /usr/sbin/KelCfg \
  /usr/share/man/man8/KelCfg.8.gz \
  /usr/share/bash-completion/completions/KelCfg \
  /usr/share/doc/kelcfg/copyright \
  /usr/share/doc/kelcfg/changelog.gz \
  /usr/share/doc/kelcfg/README.md \
  /usr/share/doc/kelcfg/LICENSE
check_package kelsim libcrypt1 \
  /usr/bin/kelsim \
  /usr/share/man/man1/kelsim.1.gz \
  /usr/share/man/man5/kelsim-machine.5.gz \
  /usr/share/bash-completion/completions/kelsim \
  /usr/share/doc/kelsim/copyright \
  /usr/share/doc/kelsim/changelog.gz

status=0
lintian --fail-on error "$work"/*.deb >"$work/lintian.log" 2>&1 || status=$?
grep -E '^[EW]: ' "$work/lintian.log" || true
case $status in
0) ;;
2) fail "lintian reports errors" ;;
*) fail "lintian did not run (status $status): $(cat "$work/lintian.log")" ;;
esac

finish "packages: kelcfg and kelsim $version"
