# SPDX-License-Identifier: MIT
# What the install tests share: a scratch directory, failures counted so that
# one run reports every one, and what the built programs say about themselves.
# Sourced by the *_test.sh scripts beside it.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# Ends the test: nonzero when anything failed, else the summary line "$1".
finish() {
  if ((failures > 0)); then exit 1; fi
  echo "$1"
}

# The command words of KelCfg's help, one a line, on a scratch machine.
kelcfg_help_words() {
  [[ -f $work/help-machine.json ]] || "$1" new "$work/help-machine.json" >/dev/null
  "$1" run --machine "$work/help-machine.json" -- -h | sed -n 's/^\t\(-[a-z]*\).*/\1/p' | sort -u
}
# kelsim's commands as its help lists them.
kelsim_commands() { HOME=$work XDG_STATE_HOME= "$1" help | sed -n 's/^  kelsim \([a-z-]*\).*/\1/p'; }
# The options in the usage line of one kelsim command.
kelsim_options() { "$1" "$2" --help | head -1 | grep -oE -- '--[a-z-]+' || true; }
