#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The collection's modules under ansible-playbook, on kelsim machines.

Usage: kelcfg_settings_test.py KELSIM KELCFG KELCFG_APPLY SOURCE_DIR

The modules run against localhost with a local connection; their kelcfg_apply
option names a wrapper that runs kelcfg-apply under `kelsim exec`, so that
the KelCfg it starts reaches the emulated machine. A fleet of twins is an
inventory of local hosts, each with the wrapper of its own machine.
"""

import json
import os
import re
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

INFO_PLAY = PLAY_HEAD + """\
    - name: The firmware's settings
      kelvane.kelcfg.kelcfg_info:
        kelcfg_apply: %(wrapper)s
        names: [ProcessorHyperThreading, BootTimeout, PlatformLang]
"""

LANGUAGE_PLAY = PLAY_HEAD + """\
    - name: The language only
      kelvane.kelcfg.kelcfg_settings:
        kelcfg_apply: %(wrapper)s
        platform_lang: zh-CN
"""

FLEET_PLAY = """\
- hosts: twins
  gather_facts: false
  tasks:
    - name: Firmware settings
      kelvane.kelcfg.kelcfg_settings:
        kelcfg_apply: "{{ kelcfg_wrapper }}"
        settings:
          ProcessorHyperThreading: 0
          BootTimeout: 5
        boot_order: ["0001", "0000"]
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


def make_machine(path, **items):
    """A demo machine with visible boot options only (the order a write leaves
    is then the one asked for, whatever KelCfg does with hidden entries) and
    the item values given."""
    subprocess.run([KELSIM, "new", "--profile", "demo", path], check=True, stdout=subprocess.DEVNULL)
    with open(path) as f:
        state = json.load(f)
    for v in state["variables"]:
        if v["name"] == "BootOrder":
            v["uint16"] = [0, 1, 2, 3, 4]
    for item in state["items"]:
        if item["name"] in items:
            item["value"] = items[item["name"]]
    with open(path, "w") as f:
        json.dump(state, f)


def make_wrapper(path, machine):
    """A kelcfg-apply that runs the built one on the machine, under kelsim exec."""
    with open(path, "w") as f:
        f.write('#!/bin/sh\nexec "%s" exec --machine "%s" -- "%s" --kelcfg "%s" "$@"\n'
                % (KELSIM, machine, KELCFG_APPLY, KELCFG))
    os.chmod(path, 0o755)


def has_show():
    run = subprocess.run([KELCFG_APPLY, "--help"], stdout=subprocess.PIPE, universal_newlines=True)
    return "--show" in run.stdout


class KelcfgSettings(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kelcfg-ansible-")
        self.addCleanup(shutil.rmtree, self.dir)
        self.machine = os.path.join(self.dir, "machine.json")
        make_machine(self.machine)
        self.wrapper = os.path.join(self.dir, "kelcfg-apply")
        make_wrapper(self.wrapper, self.machine)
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
    def playbook(self, play, *options, inventory="localhost,", host="localhost"):
        path = os.path.join(self.dir, "play.yml")
        with open(path, "w") as f:
            f.write(play % {"wrapper": self.wrapper} if "%(wrapper)s" in play else play)
        tree = os.path.join(self.dir, "tree")
        shutil.rmtree(tree, ignore_errors=True)
        env = dict(self.env, ANSIBLE_CALLBACKS_ENABLED="tree", ANSIBLE_CALLBACK_TREE_DIR=tree)
        run = subprocess.run(["ansible-playbook", "-i", inventory, path] + list(options), env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
        if host is None:
            return run, None
        with open(os.path.join(tree, host)) as f:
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
        self.assertEqual(result["msg"], "Would change 4 settings.")
        self.assertTrue(result["reboot_required"])
        self.assertEqual(self.machine_text(), before)

    def test_a_play_run_twice_is_changed_then_ok(self):
        run, result = self.playbook(PLAY, "--diff")
        self.recap(run, 1, 1, 0)
        self.assertDiff(run)
        self.assertTrue(result["changed"], result)
        self.assertEqual(result["changes"], CHANGES)
        self.assertEqual(result["msg"], "Changed 4 settings; read back and verified.")
        self.assertTrue(result["reboot_required"])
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
        self.assertEqual(result["msg"], "No changes.")
        self.assertFalse(result["reboot_required"])
        self.assertEqual(self.machine_text(), after)

    def test_a_language_alone_needs_no_reboot(self):
        run, result = self.playbook(LANGUAGE_PLAY)
        self.recap(run, 1, 1, 0)
        self.assertEqual(result["changes"], [{"name": "PlatformLang", "before": "en-US", "after": "zh-CN"}])
        self.assertFalse(result["reboot_required"])

    @unittest.skipUnless(KELCFG_APPLY and has_show(), "this kelcfg-apply has no --show")
    def test_info_reads_the_settings_and_changes_nothing(self):
        before = self.machine_text()
        for options in ((), ("--check",)):
            run, result = self.playbook(INFO_PLAY, *options)
            self.recap(run, 1, 0, 0)
            self.assertFalse(result["changed"])
            names = dict((s["name"], s) for s in result["settings"])
            self.assertEqual(sorted(names), ["BootTimeout", "ProcessorHyperThreading"])
            self.assertEqual(names["ProcessorHyperThreading"]["value"], 1)
            self.assertEqual(names["ProcessorHyperThreading"]["kind"], "oneof")
            self.assertEqual(names["BootTimeout"]["max"], 65535)
            self.assertEqual(result["platform_lang"], {"value": "en-US", "offered": ["en-US", "zh-CN", "fr-FR"]})
            self.assertEqual(result["unknown"], [])
        self.assertEqual(self.machine_text(), before)

    def test_one_play_over_twenty_twins_changes_those_that_differ(self):
        # Every third twin is in the play's state already; the others differ
        # in one setting or two.
        lines = ["[twins]"]
        differ = set()
        for n in range(20):
            name = "twin%02d" % n
            machine = os.path.join(self.dir, name + ".json")
            wrapper = os.path.join(self.dir, name + "-kelcfg-apply")
            if n % 3 == 0:
                make_machine(machine, ProcessorHyperThreading=0)
            elif n % 3 == 1:
                make_machine(machine, ProcessorHyperThreading=0, BootTimeout=9)
                differ.add(name)
            else:
                make_machine(machine, BootTimeout=5)
                differ.add(name)
            make_wrapper(wrapper, machine)
            lines.append("%s kelcfg_wrapper=%s" % (name, wrapper))
        lines += ["[twins:vars]", "ansible_connection=local",
                  "ansible_python_interpreter=%s" % sys.executable]
        inventory = os.path.join(self.dir, "twins.ini")
        with open(inventory, "w") as f:
            f.write("\n".join(lines) + "\n")
        # The boot order differs on none: make_machine leaves 0000 first.
        for machine in (os.path.join(self.dir, "twin%02d.json" % n) for n in range(20)):
            subprocess.run([KELSIM, "run", "--machine", machine, "--", "-w", "BootOrder:0001", "0000"],
                           check=True, stdout=subprocess.DEVNULL)
        for expected in (differ, set()):
            run, _ = self.playbook(FLEET_PLAY, "-f", "10", inventory=inventory, host=None)
            recap = dict((m.group(1), int(m.group(2))) for m in
                         re.finditer(r"^(twin\d\d) +: ok=1 +changed=(\d) +unreachable=0 +failed=0", run.stdout, re.M))
            self.assertEqual(len(recap), 20, run.stdout + run.stderr)
            self.assertEqual(set(h for h, changed in recap.items() if changed), expected)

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
