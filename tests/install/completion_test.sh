#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Bash completion of KelCfg, kelsim and kelcfg-apply, called as bash calls it (COMP_LINE,
# COMP_POINT, COMP_WORDS, COMP_CWORD), in a directory of known files, with a
# KelCfg on PATH that tells on itself: completion must never run it.
# Usage: completion_test.sh SOURCE_DIR KELSIM KELCFG_APPLY
. "$(dirname "$0")/common.sh"
source_dir=$1 kelsim=$2 apply=$3

mkdir "$work/bin" "$work/files"
printf '#!/bin/sh\ntouch %q\n' "$work/KelCfg-ran" >"$work/bin/KelCfg"
chmod +x "$work/bin/KelCfg"
touch "$work/files/in.cfg" "$work/files/out.cfg" "$work/files/m.json"
PATH=$work/bin:$PATH
cd "$work/files"

. "$source_dir/completion/KelCfg"
. "$source_dir/completion/kelsim"
. "$source_dir/completion/kelcfg-apply"
[[ $(complete -p KelCfg) == "complete -F _kelcfg KelCfg" ]] || fail "KelCfg: $(complete -p KelCfg)"
[[ $(complete -p kelsim) == "complete -F _kelsim kelsim" ]] || fail "kelsim: $(complete -p kelsim)"
[[ $(complete -p kelcfg-apply) == "complete -F _kelcfg_apply kelcfg-apply" ]] ||
  fail "kelcfg-apply: $(complete -p kelcfg-apply)"

# The candidates for the command line $1, the cursor at its end.
candidates() {
  COMP_LINE=$1 COMP_POINT=${#1}
  read -ra COMP_WORDS <<<"$1"
  [[ $1 == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  local function
  function=$(complete -p "${COMP_WORDS[0]##*/}" 2>/dev/null | sed -n 's/.*-F \([^ ]*\).*/\1/p')
  "${function:-_kelcfg}" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]:-}"
  echo "${COMPREPLY[*]}"
}

while IFS='|' read -r line expected; do
  [[ -z $line || $line == '#'* ]] && continue
  got=$(candidates "$line")
  [[ $got == "$expected" ]] || fail "'$line' completes to '$got', not '$expected'"
done <<'CASES'
KelCfg -r Boot|BootOrder
KelCfg -r BootOrder PlatformLang|PlatformLang PlatformLangCodes
KelCfg -w Legacy|LegacyBootGroupOrder:
KelCfg -w UefiBootGroupOrder:U|USB_DISK USB_ODD
KelCfg -w UefiBootGroupOrder:HDD O|ODD OTHERS
KelCfg -w UefiBootGroupOrder:HDD ODD USB_DISK USB_ODD PXE |OTHERS BootOrder: UefiBootGroupOrder: LegacyBootGroupOrder: PlatformLang:
# After a keyed item an argument without ':' is its value, never a password.
KelCfg -w adm|admin_password
KelCfg -w Foo:1 adm|
KelCfg -w PlatformLang:en-US adm|admin_password
KelCfg -rf i|in.cfg
KelCfg -rf in.cfg |-o
KelCfg -rf in.cfg -o o|out.cfg
KelCfg -wf m|m.json
KelCfg -dump |
kelsim ru|run
kelsim new --profile syn|synthetic:
kelsim new --profile=mi|minimal
kelsim new --force m|m.json
kelsim run --machine=m|m.json
kelsim run --trace o|out.cfg
kelsim run --machine m.json -- -r Boot|BootOrder
kelsim run -- -w UefiBootGroupOrder:P|PXE
kelsim exec -- ./KelCfg -r PlatformLangC|PlatformLangCodes
kelsim run --fail-alloc |
kelsim try --machine m.json -- -r Boot|BootOrder
kelsim import i|in.cfg
kelsim diff --json m|m.json
kelcfg-apply --ch|--check
kelcfg-apply --check i|in.cfg
kelcfg-apply --kelcfg o|out.cfg
kelcfg-apply --timeout |
kelcfg-apply -- --c|
kelcfg-apply --json -- i|in.cfg
CASES

# Every command word of KelCfg's help, and nothing else, after KelCfg.
help_words=$(kelcfg_help_words "$kelsim" | xargs)
offered=$(candidates "KelCfg " | xargs -n1 | sort -u | xargs)
[[ $offered == "$help_words" ]] || fail "KelCfg completes '$offered'; its help has '$help_words'"

# Every kelsim command, and every option of each.
offered=" $(candidates "kelsim ") "
for command in $(kelsim_commands "$kelsim"); do
  [[ $offered == *" $command "* ]] || fail "kelsim does not complete the command $command"
  [[ $command == -* || $command == help ]] && continue
  options=" $(candidates "kelsim $command --") "
  for option in $(kelsim_options "$kelsim" "$command"); do
    [[ $options == *" $option "* ]] || fail "kelsim $command does not complete $option"
  done
done

# Every option of kelcfg-apply's help, and nothing else but "--".
# (xargs would run echo, which takes --help and --version as its own.)
help_words=$("$apply" --help | sed -n 's/^  \(--[a-z-]*\).*/\1/p' | sort | tr '\n' ' ')
offered=$(printf '%s\n' $(candidates "kelcfg-apply --") | grep -vx -- -- | sort | tr '\n' ' ')
[[ $offered == "$help_words" ]] || fail "kelcfg-apply completes '$offered'; its help has '$help_words'"

[[ ! -e $work/KelCfg-ran ]] || fail "completion ran KelCfg"
finish "completion: all cases pass"
