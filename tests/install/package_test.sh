#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages that `dpkg-buildpackage -us -uc -b` makes from debian/,
# built here in a copy of the source tree (dpkg-buildpackage writes beside the
# tree it builds): the files each package holds, its control fields, the
# dependencies that dpkg-shlibdeps computed, the hardening of the shipped
# binaries, a lintian run that reports nothing above an information and no
# hardening tag at all, and the collection where Debian's ansible finds it.
# The build makes the programs alone (debian/rules turns the tests off);
# CMAKE_BUILD_PARALLEL_LEVEL limits its jobs.
# Usage: package_test.sh SOURCE_DIR VERSION
. "$(dirname "$0")/common.sh"
source_dir=$1 version=$2
arch=$(dpkg --print-architecture)
# lintian and dpkg-deb leave files in TMPDIR; they go with the scratch directory.
mkdir "$work/tmp"
export TMPDIR=$work/tmp

# The tree without its version control and its build directories (the
# directories that hold a CMakeCache.txt, wherever they are).
mkdir "$work/src"
tar -C "$source_dir" --exclude-vcs --exclude-tag-all=CMakeCache.txt -cf - . | tar -C "$work/src" -xf -
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
(cd "$work/src" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1) ||
  { tail -40 "$work/build.log" >&2; exit 1; }

collection=usr/share/ansible/collections/ansible_collections/kelvane/kelcfg

# check_package NAME ARCH SECTION DEPENDENCY FILE...: the package holds exactly
# these files, is for ARCH in SECTION, and depends on DEPENDENCY among others.
check_package() {
  local name=$1 package_arch=$2 section=$3 dependency=$4
  shift 4
  local deb=$work/${name}_${version}_${package_arch}.deb
  [[ -f $deb ]] || { fail "no $(basename "$deb"): $(cd "$work" && ls ./*.deb)"; return; }
  local want got field info
  want=$(printf '/%s\n' "$@" | sort)
  got=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort)
  [[ $got == "$want" ]] || fail "$name holds other files:$(diff <(echo "$want") <(echo "$got") | sed 's/^/ /')"
  info=$(dpkg-deb -I "$deb")
  for field in "Package: $name" "Version: $version" "Architecture: $package_arch" "Section: $section" \
    "Maintainer: The KelCfg developers <kelcfg@example.org>"; do
    grep -qxF " $field" <<<"$info" || fail "$name: no '$field' in $(grep -E '^ [A-Z]' <<<"$info")"
  done
  [[ $(dpkg-deb -f "$deb" Depends) == *"$dependency"* ]] ||
    fail "$name depends on '$(dpkg-deb -f "$deb" Depends)', without $dependency"
}

# The collection as the source tree has it, less its tests.
collection_files=$(cd "$source_dir/ansible/ansible_collections/kelvane/kelcfg" &&
  find . -path ./tests -prune -o -name __pycache__ -prune -o -type f -printf "$collection/%P\n")

check_package kelcfg "$arch" admin libc6 \
  usr/sbin/KelCfg \
  usr/sbin/kelcfg-apply \
  usr/share/man/man8/KelCfg.8.gz \
  usr/share/man/man8/kelcfg-apply.8.gz \
  usr/share/bash-completion/completions/KelCfg \
  usr/share/bash-completion/completions/kelcfg-apply \
  usr/share/doc/kelcfg/copyright \
  usr/share/doc/kelcfg/changelog.gz \
  usr/share/doc/kelcfg/README.md.gz \
  usr/share/doc/kelcfg/LICENSE
check_package kelsim "$arch" utils libcrypt1 \
  usr/bin/kelsim \
  usr/share/man/man1/kelsim.1.gz \
  usr/share/man/man5/kelsim-machine.5.gz \
  usr/share/bash-completion/completions/kelsim \
  usr/share/doc/kelsim/copyright \
  usr/share/doc/kelsim/changelog.gz
# shellcheck disable=SC2086
check_package kelcfg-ansible all admin ansible-core \
  usr/share/doc/kelcfg-ansible/copyright \
  usr/share/doc/kelcfg-ansible/changelog.gz \
  usr/share/lintian/overrides/kelcfg-ansible \
  $collection_files

# The stack protector in every shipped program (lintian has no tag for it);
# relro, bindnow and fortify are lintian's hardening tags below.
dpkg-deb -x "$work/kelcfg_${version}_$arch.deb" "$work/root"
dpkg-deb -x "$work/kelsim_${version}_$arch.deb" "$work/root"
dpkg-deb -x "$work/kelcfg-ansible_${version}_all.deb" "$work/root"
for program in usr/sbin/KelCfg usr/sbin/kelcfg-apply usr/bin/kelsim; do
  [[ $(readelf --dyn-syms -W "$work/root/$program") == *" __stack_chk_fail"* ]] ||
    fail "$program is built without the stack protector"
done

status=0
lintian --fail-on error,warning --display-info "$work"/*.changes >"$work/lintian.log" 2>&1 || status=$?
grep -E '^[EW]: ' "$work/lintian.log" || true
case $status in
0) ;;
2) fail "lintian reports errors or warnings" ;;
*) fail "lintian did not run (status $status): $(cat "$work/lintian.log")" ;;
esac
if grep -E '^[A-Z]: .*hardening-' "$work/lintian.log" >&2; then fail "lintian reports a hardening tag"; fi

# The collection lies where ansible-core looks by default (outside the home
# directory), and ansible-doc and ansible-galaxy read it there.
touch "$work/ansible.cfg"
export HOME=$work ANSIBLE_CONFIG=$work/ansible.cfg
paths=$(ansible-config dump | sed -n "s/^COLLECTIONS_PATHS(default) = //p")
[[ $paths == *"'/${collection%/ansible_collections/*}'"* ]] ||
  fail "ansible-core does not look in /${collection%/ansible_collections/*}: its paths are $paths"
export ANSIBLE_COLLECTIONS_PATH=$work/root/${collection%/ansible_collections/*}
out=$(ansible-doc kelvane.kelcfg.kelcfg_settings 2>&1) || fail "ansible-doc of the installed collection: $out"
[[ $(head -1 <<<"$out") == "> KELVANE.KELCFG.KELCFG_SETTINGS"*"($ANSIBLE_COLLECTIONS_PATH/"* ]] ||
  fail "ansible-doc prints '$(head -3 <<<"$out")'"
out=$(ansible-galaxy collection list kelvane.kelcfg 2>&1) || fail "ansible-galaxy collection list: $out"
grep -qE "^kelvane\.kelcfg +$version *\$" <<<"$out" || fail "ansible-galaxy lists '$out', not kelvane.kelcfg $version"

finish "packages: kelcfg, kelsim and kelcfg-ansible $version"
