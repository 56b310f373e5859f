#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every test of ansible-test sanity on the collection, offline, with the tools
# that Debian packages. ansible-test runs a test that needs Python packages in
# a virtual environment of its own, which it fills with pip from the network;
# here each such environment is made beforehand where ansible-test looks for
# it (its name is a hash of what pip would install, computed by ansible-test's
# own code) and sees the system's packages. The import test's environment for
# the modules needs no package: ansible-test makes it, without the system's.
# The collection is tested in a copy: ansible-test writes beside it.
# Usage: sanity_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

collection=$work/ansible_collections/kelvane/kelcfg
mkdir -p "$collection"
cp -r "$source_dir/ansible/ansible_collections/kelvane/kelcfg/." "$collection"
find "$collection" -name __pycache__ -prune -exec rm -rf {} +
export HOME=$work/home

# ansible-test's Python, which also holds its code.
python=$(sed -n '1s/^#! *//p' "$(command -v ansible-test)")
version=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')

# The tests that ansible-test gives an environment with packages (for import,
# the one that reads YAML for it); the Debian packages of scripts/setup.sh
# stand in for what pip would install there.
tests=(validate-modules yamllint pep8 pylint ansible-doc runtime-metadata import)
"$python" - "$version" "${tests[@]}" >"$work/environments" <<'END'
import sys
from ansible_test._internal.commands.sanity import hash_pip_commands
from ansible_test._internal.host_configs import NativePythonConfig
from ansible_test._internal.python_requirements import collect_requirements

python = NativePythonConfig(version=sys.argv[1], path=sys.executable)
for name in sys.argv[2:]:
    commands = collect_requirements(python=python, controller=True, virtualenv=False, command=None, ansible=False,
                                    cryptography=False, coverage=False, minimize=False, sanity=name)
    print(f'sanity.{name}/{python.version}/{hash_pip_commands(commands)}' if commands else f'sanity/{python.version}/'
          + hash_pip_commands(commands))
END
while read -r environment; do
  dir=$HOME/.ansible/test/venv/$environment
  "$python" -m venv --without-pip --system-site-packages "$dir"
  # What ansible-test writes once it has filled an environment.
  touch "$dir/marker.txt"
  "$python" -c 'import yaml; print("true" if yaml.__with_libyaml__ else "false")' >"$dir/meta.yaml.json"
done <"$work/environments"

cd "$collection"
ansible-test sanity --python "$version" --color no >"$work/log" 2>&1 || {
  grep -v '^WARNING: .*locale' "$work/log" >&2
  exit 1
}
grep -E '^Running sanity test' "$work/log" | sed 's/^Running sanity test "\([^"]*\)".*/\1/' | xargs echo "sanity:"
