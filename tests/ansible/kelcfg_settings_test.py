#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The kelcfg_settings module under ansible-playbook, on a kelsim machine.

Usage: kelcfg_settings_test.py KELSIM KELCFG KELCFG_APPLY SOURCE_DIR

The module runs against localhost with a local connection; its kelcfg_apply
option names a wrapper that runs kelcfg-apply under `kelsim exec`, so that
the KelCfg it starts reaches the emulated machine.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

KELSIM, KELCFG, KELCFG_APPLY, SOURCE = [os.path.abspath(a) for a in sys.argv[1:5]] if len(sys.argv) >= 5 else [None] * 4

PLAY_HEAD = """\
- hosts: localhost
  connection: local
  gather_facts: false
  vars:
    ansible_python_interpreter: "{{ ansible_playbook_python }}"
  tasks:
"""

PLAY = PLAY_HEAD + """\
    - name: Firmware settings
      kelvane.kelcfg.kelcfg_settings:
        kelcfg_apply: %(wrapper)s
        settings:
          ProcessorHyperThreading: 0
          ProcessorTurboMode: "0x01"
          MemoryChannelInterleave: [3, 2, 1, 0]
        boot_order: ["0001", "0000"]
        platform_lang: fr-FR
"""

STRICT_PLAY = PLAY_HEAD + """\
    - name: Firmware settings, strictly
      kelvane.kelcfg.kelcfg_settings:
        kelcfg_apply: %(wrapper)s
        settings:
          ProcessorHyperThreading: 0
          NoSuchItem: 1
        strict: true
"""


def boot_entry(number, description):
    return {"number": number, "description": description, "kept": False}


BOOT_ENTRIES = [boot_entry("0000", "UEFI OS (NVMe SSD, M.2 Slot 1)"),
                boot_entry("0001", "UEFI PXE IPv4: Onboard LAN Port 1"),
                boot_entry("0002", "UEFI USB: USB Flash Drive"),
                boot_entry("0003", "UEFI SATA: Optical Drive"),
                boot_entry("0004", "UEFI Shell")]

# kelcfg-apply's change records: values as numbers, lists as lists, the boot
# order as its entries.
CHANGES = [
    {"name": "ProcessorHyperThreading", "before": 1, "after": 0},
    {"name": "MemoryChannelInterleave", "before": [0, 1, 2, 3], "after": [3, 2, 1, 0]},
    {"name": "BootOrder", "before": BOOT_ENTRIES, "after": [BOOT_ENTRIES[1], BOOT_ENTRIES[0]]},
    {"name": "PlatformLang", "before": "en-US", "after": "fr-FR"},
]


class KelcfgSettings(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kelcfg-ansible-")
        self.addCleanup(shutil.rmtree, self.dir)
        self.machine = os.path.join(self.dir, "machine.json")
        subprocess.run([KELSIM, "new", "--profile", "demo", self.machine], check=True)
        # Visible boot options only: the order a write leaves is then the
        # one asked for, whatever KelCfg does with hidden entries.
        with open(self.machine) as f:
            state = json.load(f)
        for v in state["variables"]:
            if v["name"] == "BootOrder":
                v["uint16"] = [0, 1, 2, 3, 4]
        with open(self.machine, "w") as f:
            json.dump(state, f)
        self.wrapper = os.path.join(self.dir, "kelcfg-apply")
        with open(self.wrapper, "w") as f:
            f.write('#!/bin/sh\nexec "%s" exec --machine "%s" -- "%s" --kelcfg "%s" "$@"\n'
                    % (KELSIM, self.machine, KELCFG_APPLY, KELCFG))
        os.chmod(self.wrapper, 0o755)
        config = os.path.join(self.dir, "ansible.cfg")
        open(config, "w").close()
        self.env = dict(os.environ, ANSIBLE_CONFIG=config, ANSIBLE_HOME=os.path.join(self.dir, "home"),
                        ANSIBLE_LOCAL_TEMP=os.path.join(self.dir, "tmp"),
                        ANSIBLE_REMOTE_TEMP=os.path.join(self.dir, "tmp"),
                        ANSIBLE_COLLECTIONS_PATH=os.path.join(SOURCE, "ansible"),
                        ANSIBLE_COLLECTIONS_SCAN_SYS_PATH="0",
                        ANSIBLE_NOCOLOR="1", ANSIBLE_FORCE_COLOR="0", ANSIBLE_RETRY_FILES_ENABLED="0",
                        ANSIBLE_LOCALHOST_WARNING="0", ANSIBLE_INVENTORY_UNPARSED_WARNING="0")

    # ansible-core alone has no JSON stdout callback: the task's result comes
    # from the tree callback's file for the host, the rest from the default
    # output that a user reads.
    def playbook(self, play, *options):
        path = os.path.join(self.dir, "play.yml")
        with open(path, "w") as f:
            f.write(play % {"wrapper": self.wrapper})
        tree = os.path.join(self.dir, "tree")
        shutil.rmtree(tree, ignore_errors=True)
        env = dict(self.env, ANSIBLE_CALLBACKS_ENABLED="tree", ANSIBLE_CALLBACK_TREE_DIR=tree)
        run = subprocess.run(["ansible-playbook", "-i", "localhost,", path] + list(options), env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
        with open(os.path.join(tree, "localhost")) as f:
            return run, json.load(f)

    def recap(self, run, ok, changed, failed):
        self.assertRegex(run.stdout, r"localhost +: ok=%d +changed=%d +unreachable=0 +failed=%d" % (ok, changed, failed),
                         run.stdout + run.stderr)

    def assertDiff(self, run):
        for change in CHANGES:
            for sign, side in (("-", "before"), ("+", "after")):
                value = change[side]
                line = '    "%s": %s' % (change["name"], "[" if isinstance(value, list) else json.dumps(value))
                self.assertIn(line if isinstance(value, list) else sign + line, run.stdout)
        self.assertNotIn("ProcessorTurboMode", run.stdout)

    def machine_text(self):
        with open(self.machine) as f:
            return f.read()

    def value(self, name):
        run = subprocess.run([KELSIM, "run", "--machine", self.machine, "--", "-r", name],
                             stdout=subprocess.PIPE, universal_newlines=True, check=True)
        return run.stdout

    def test_check_mode_and_diff_show_the_change_and_change_nothing(self):
        before = self.machine_text()
        run, result = self.playbook(PLAY, "--check", "--diff")
        self.recap(run, 1, 1, 0)
        self.assertDiff(run)
        self.assertIn("changed: [localhost]", run.stdout)
        self.assertTrue(result["changed"])
        self.assertEqual(result["changes"], CHANGES)
        self.assertEqual(self.machine_text(), before)

    def test_a_play_run_twice_is_changed_then_ok(self):
        run, result = self.playbook(PLAY, "--diff")
        self.recap(run, 1, 1, 0)
        self.assertDiff(run)
        self.assertTrue(result["changed"], result)
        self.assertEqual(result["changes"], CHANGES)
        self.assertEqual(self.value("ProcessorHyperThreading"),
                         "Start Get value\nProcessorHyperThreading = 0x0; ( 0x0 = Disabled 0x1 = Enabled )"
                         " Hyper-Threading\n")
        self.assertEqual(self.value("PlatformLang"), "Start Get value\nPlatformLang = fr-FR;(en-US;zh-CN;fr-FR)\n")
        after = self.machine_text()

        run, result = self.playbook(PLAY, "--diff")
        self.recap(run, 1, 0, 0)
        self.assertIn("ok: [localhost]", run.stdout)
        self.assertFalse(result["changed"], result)
        self.assertEqual(result["changes"], [])
        self.assertEqual(self.machine_text(), after)

    def test_strict_fails_with_kelcfg_applys_message_and_writes_nothing(self):
        before = self.machine_text()
        run, result = self.playbook(STRICT_PLAY)
        self.recap(run, 0, 0, 1)
        self.assertFalse(result["changed"])
        self.assertEqual(result["msg"], "kelcfg_settings.cfg:2: NoSuchItem: not found\n--strict: nothing written")
        self.assertEqual(result["unknown"], ["NoSuchItem"])
        self.assertEqual(self.machine_text(), before)


if __name__ == "__main__":
    if None in (KELSIM, KELCFG, KELCFG_APPLY, SOURCE) or shutil.which("ansible-playbook") is None:
        sys.exit("usage: kelcfg_settings_test.py KELSIM KELCFG KELCFG_APPLY SOURCE_DIR (needs ansible-playbook)")
    unittest.main(argv=sys.argv[:1], verbosity=2)
