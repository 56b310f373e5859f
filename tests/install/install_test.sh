#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `cmake --install` into a DESTDIR gives a packager's tree: exactly these
# files, and the installed programs work together (the installed KelCfg runs
# under the installed kelsim), their man pages render, and the collection is
# the source tree's, less its tests, at the project's version.
# Usage: install_test.sh BUILD_DIR VERSION
. "$(dirname "$0")/common.sh"
build=$1 version=$2

root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null

expected=(
  usr/bin/kelsim
  usr/sbin/KelCfg
  usr/share/bash-completion/completions/KelCfg
  usr/share/bash-completion/completions/kelsim
  usr/share/doc/kelcfg/LICENSE
  usr/share/doc/kelcfg/README.md
  usr/share/doc/kelcfg/changelog.gz
  usr/share/doc/kelcfg/copyright
  usr/share/doc/kelsim/changelog.gz
  usr/share/doc/kelsim/copyright
  usr/share/man/man1/kelsim.1.gz
  usr/share/man/man5/kelsim-machine.5.gz
  usr/share/man/man8/KelCfg.8.gz
)
if [[ -x $build/kelcfg-apply ]]; then
  expected+=(usr/sbin/kelcfg-apply usr/share/man/man8/kelcfg-apply.8.gz usr/share/bash-completion/completions/kelcfg-apply)
fi
collection=usr/share/ansible/collections/ansible_collections/kelvane/kelcfg
source_collection=$(dirname "$0")/../../ansible/ansible_collections/kelvane/kelcfg
while read -r file; do expected+=("$collection/$file"); done < <(cd "$source_collection" &&
  find . -path ./tests -prune -o -name __pycache__ -prune -o -type f -printf '%P\n')
want=$(printf '%s\n' "${expected[@]}" | sort)
got=$(cd "$root" && find . -type f -printf '%P\n' | sort)
[[ $got == "$want" ]] || fail "installed files differ from the list:$(diff <(echo "$want") <(echo "$got") | sed 's/^/ /')"

kelsim=$root/usr/bin/kelsim
[[ $("$kelsim" --version) == "kelsim $version (emulates the firmware for KelCfg $version)" ]] ||
  fail "installed kelsim --version: $("$kelsim" --version)"
"$kelsim" new "$work/m.json" >/dev/null
out=$("$kelsim" exec --machine "$work/m.json" -- "$root/usr/sbin/KelCfg" -v) ||
  fail "installed KelCfg -v under kelsim exec exits with $?"
[[ $out == "Kelvane KelCfg Utility V${version%.*}" ]] || fail "installed KelCfg -v prints '$out'"

# kelcfg-apply runs the KelCfg installed beside it, wherever the tree lies.
if [[ -x $root/usr/sbin/kelcfg-apply ]]; then
  printf 'ProcessorTurboMode = 0;\n' >"$work/desired.cfg"
  out=$("$kelsim" exec --machine "$work/m.json" -- "$root/usr/sbin/kelcfg-apply" --check --diff "$work/desired.cfg" 2>&1) ||
    fail "installed kelcfg-apply --check exits with $?: $out"
  [[ $out == $'ProcessorTurboMode: 0x1 -> 0x0\nWould change 1 setting.' ]] || fail "installed kelcfg-apply prints '$out'"
fi

for page in man8/KelCfg.8.gz man1/kelsim.1.gz man5/kelsim-machine.5.gz; do
  name=$(MANWIDTH=80 man -l "$root/usr/share/man/$page" 2>&1 | sed -n '/^NAME/{n;p;q}')
  [[ $name == *" - "* ]] || fail "$page renders no NAME line: '$name'"
done
for file in KelCfg kelsim; do
  cmp -s "$root/usr/share/bash-completion/completions/$file" "$(dirname "$0")/../../completion/$file" ||
    fail "installed completion $file differs from the source"
done

galaxy_version=$(sed -n 's/^version: *//p' "$root/$collection/galaxy.yml")
[[ $galaxy_version == "$version" ]] ||
  fail "the collection's galaxy.yml has version '$galaxy_version', the project $version (debian/changelog)"

finish "install: ${#expected[@]} files"
