#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The man pages render without a warning, as groff and man check them (and
# as lintian does), and they say what the programs say: every command word of
# KelCfg's help and every kelsim command and option in the synopses, the
# version line, the default machine's place.
# Usage: man_pages_test.sh DOCS_DIR KELSIM KELCFG_APPLY
. "$(dirname "$0")/common.sh"
docs=$1 kelsim=$2 apply=$3

render() { MANWIDTH=200 man -l "$1" 2>/dev/null | col -b; }
# The lines of one section of a rendered page, without its heading.
section() { awk -v name="$2" '$0 == name { on = 1; next } /^[A-Z][A-Z ]+$/ { on = 0 } on' <<<"$1"; }

pages=("$docs"/KelCfg.8 "$docs"/kelsim.1 "$docs"/kelsim-machine.5)
[[ -f $docs/kelcfg-apply.8 ]] && pages+=("$docs"/kelcfg-apply.8)
for page in "${pages[@]}"; do
  [[ -f $page ]] || { fail "$page is missing"; continue; }
  if ! out=$(groff -ww -z -man "$page" 2>&1) || [[ -n $out ]]; then fail "groff warns on $page: $out"; fi
  if ! out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) ||
    [[ -n $out ]]; then
    fail "man warns on $page: $out"
  fi
done

kelcfg_page=$(render "$docs/KelCfg.8")
synopsis=$(section "$kelcfg_page" SYNOPSIS)
while read -r word; do
  grep -qE -- "(^|[ |[])$word([] |]|\$)" <<<"$synopsis" || fail "KelCfg(8) SYNOPSIS lacks $word"
done < <(kelcfg_help_words "$kelsim")
version=$("$kelsim" run --machine "$work/help-machine.json" -- -v)
grep -qF "\"$version\"" <<<"$kelcfg_page" || fail "KelCfg(8) does not quote the version line '$version'"

kelsim_page=$(render "$docs/kelsim.1")
synopsis=$(section "$kelsim_page" SYNOPSIS)
for command in $(kelsim_commands "$kelsim"); do
  grep -qE -- "kelsim \[?([a-z|-]*\|)?$command" <<<"$synopsis" || fail "kelsim(1) SYNOPSIS lacks $command"
  [[ $command == -* || $command == help ]] && continue
  line=$(grep -E -- "^ *kelsim $command( |$)" <<<"$synopsis" || true)
  for option in $(kelsim_options "$kelsim" "$command"); do
    grep -qF -- "$option" <<<"$line" || fail "kelsim(1) SYNOPSIS of $command lacks $option"
  done
done
default=$(HOME=$work XDG_STATE_HOME= "$kelsim" help | grep -F "$work/" | sed "s|^ *$work/||")
grep -qF "~/$default" <<<"$(section "$kelsim_page" FILES)" || fail "kelsim(1) FILES does not name ~/$default"

apply_page=$(render "$docs/kelcfg-apply.8")
synopsis=$(section "$apply_page" SYNOPSIS)
for option in $("$apply" --help | sed -n 's/^  \(--[a-z-]*\).*/\1/p'); do
  grep -qF -- "$option" <<<"$synopsis" || fail "kelcfg-apply(8) SYNOPSIS lacks $option"
done
grep -qF "\"$("$apply" --version | sed 's|(runs .*)|(runs /usr/sbin/KelCfg)|')\"" <<<"$apply_page" ||
  fail "kelcfg-apply(8) does not quote the version line"

finish "man pages: ${#pages[@]} checked"
