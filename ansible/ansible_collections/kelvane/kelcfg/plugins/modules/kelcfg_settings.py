#!/usr/bin/python
# -*- coding: utf-8 -*-
# SPDX-License-Identifier: MIT
"""Firmware setup settings as desired state, through kelcfg-apply."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: kelcfg_settings
short_description: Bring firmware setup settings, boot order and language to a desired state
version_added: "0.1.0"
description:
  - Brings the firmware setup settings of the managed host, its UEFI boot order, its UEFI and
    legacy boot group orders and its platform language to the values given, through
    C(kelcfg-apply), which runs C(KelCfg).
  - Only the settings whose current values differ are written, with one batch write, and read
    back afterwards; the task fails when the firmware does not hold what was written.
  - Numbers compare as numbers whatever their notation, ordered lists element by element, the boot
    order by option number, group orders by name and the language as text.
  - A setting the firmware lacks, or a value the firmware's validation would refuse, is reported
    as a warning and skipped, as C(KelCfg) does, unless I(strict) is set.
  - Firmware setup settings, the boot order and the boot group orders are stored at once but take
    effect when the machine next boots; the task then returns I(reboot_required) true, for a
    handler or a later task to reboot when it suits. The platform language is the language of
    the firmware's own screens and needs no reboot.
options:
  settings:
    description:
      - Setup items by name. A value is a number (an integer, or a string in C notation such as
        C(0x1F), C(037) or C(31)); an ordered-list item takes a list of numbers, one per
        element, in order.
      - The special names C(BootOrder), C(UefiBootGroupOrder), C(LegacyBootGroupOrder) and
        C(PlatformLang) are not items; use the options of their own.
    type: dict
    default: {}
  boot_order:
    description:
      - The UEFI boot order, as boot option numbers, first to boot first. Strings are hexadecimal,
        such as C(0001) or C(000A); quote them, since YAML reads an unquoted C(0010) as the octal
        number 8.
      - Boot options that are hidden or inactive are not shown by C(KelCfg); name only the active,
        visible ones.
    type: list
    elements: raw
  uefi_boot_group_order:
    description:
      - The UEFI boot group order, by group name, naming every group of the current order once.
    type: list
    elements: str
    choices: [HDD, ODD, USB_DISK, USB_ODD, PXE, OTHERS]
  legacy_boot_group_order:
    description:
      - The legacy boot group order, by group name, naming every group of the current order once.
    type: list
    elements: str
    choices: [HDD, ODD, USB_DISK, USB_ODD, PXE, OTHERS]
  platform_lang:
    description:
      - The platform language, one of the codes the firmware offers (for example C(en-US)).
    type: str
  strict:
    description:
      - Fail, writing nothing, when a setting does not exist in the firmware or a value would be
        refused by the firmware's validation.
    type: bool
    default: false
  kelcfg_apply:
    description:
      - The C(kelcfg-apply) program to run. By default it is looked for in the search path and in
        C(/usr/local/sbin) and C(/usr/sbin).
      - A wrapper that runs C(kelcfg-apply) under C(kelsim exec) tries a play on an emulated
        machine.
    type: path
  timeout:
    description:
      - The longest one C(KelCfg) run may take, in seconds; a longer one is ended and the task
        fails. The default covers the 60 seconds a run waits for another one to finish.
    type: int
    default: 300
attributes:
  check_mode:
    description: Reads the current values and reports what would change, writing nothing.
    support: full
  diff_mode:
    description: Shows each changed setting's value before and after.
    support: full
  platform:
    description: Linux on x86-64 servers whose firmware carries the service C(KelCfg) talks to.
    support: full
    platforms: posix
requirements:
  - C(KelCfg) and C(kelcfg-apply) on the managed host (the C(kelcfg) package).
  - Root on the managed host, since C(KelCfg) maps physical memory; use C(become) where needed.
seealso:
  - module: kelvane.kelcfg.kelcfg_info
    description: The current values, allowed values and texts of the firmware's settings.
  - module: ansible.builtin.reboot
    description: Reboot when I(reboot_required) is true, for the settings to take effect.
notes:
  - The firmware passwords and the flash lock are not managed by this module; while the flash is
    locked, every write fails.
author:
  - KelCfg developers (@kelvane)
"""

EXAMPLES = r"""
- name: Performance profile, PXE first, French menus
  kelvane.kelcfg.kelcfg_settings:
    settings:
      ProcessorHyperThreading: 0
      ProcessorPowerPolicy: "0x0"
      MemoryChannelInterleave: [3, 2, 1, 0]
    boot_order: ["0001", "0000"]
    uefi_boot_group_order: [PXE, HDD, ODD, USB_DISK, USB_ODD, OTHERS]
    platform_lang: fr-FR
  become: true
  register: firmware

- name: Reboot for the settings to take effect
  ansible.builtin.reboot:
  become: true
  when: firmware.reboot_required

- name: Refuse the whole change if any name or value is wrong
  kelvane.kelcfg.kelcfg_settings:
    settings:
      SriovSupport: 1
    strict: true
  become: true
"""

RETURN = r"""
msg:
  description: What was done, as C(kelcfg-apply) says it, or why the task failed.
  returned: always
  type: str
  sample: Changed 2 settings; read back and verified.
reboot_required:
  description:
    - Whether the task changed (in check mode, would change) a setup setting, the boot order or a
      boot group order, which take effect at the next boot. A change of the platform language
      alone needs no reboot.
  returned: always
  type: bool
  sample: true
changes:
  description: The settings whose values differed, as C(kelcfg-apply) compared them; written unless in check mode.
  returned: always
  type: list
  elements: dict
  contains:
    name:
      description: The setting's name.
      type: str
    before:
      description: The value the firmware held (C(null) for a variable it did not have).
      type: str
    after:
      description: The value asked for.
      type: str
  sample: [{"name": "ProcessorHyperThreading", "before": "0x1", "after": "0x0"}]
unknown:
  description: The names the firmware lacks (skipped, or the failure with I(strict)).
  returned: always
  type: list
  elements: str
  sample: ["NoSuchItem"]
refused:
  description: The values the firmware's validation would refuse, with what it would take.
  returned: always
  type: list
  elements: dict
  sample: [{"name": "ProcessorActiveCores", "value": "0x41", "allowed": "0x0 ~ 0x40"}]
kelcfg:
  description: Each run of C(KelCfg) with its arguments, exit status and output.
  returned: always
  type: list
  elements: dict
  sample: [{"args": ["-wf", "write.cfg"], "status": 0, "output": "Set value Success\n"}]
"""

import json
import os
import re

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.six import integer_types, string_types

SPECIAL_NAMES = ("BootOrder", "UefiBootGroupOrder", "LegacyBootGroupOrder", "PlatformLang")
GROUP_NAMES = ["HDD", "ODD", "USB_DISK", "USB_ODD", "PXE", "OTHERS"]
NAME = re.compile(r"^[^\s;]\S*$")
NUMBER = re.compile(r"^(0[xX][0-9A-Fa-f]+|0[0-7]*|[1-9][0-9]*)$")
BOOT_OPTION = re.compile(r"^(0[xX])?[0-9A-Fa-f]{1,4}$")


def number_text(module, name, value):
    """A setting's number as kelcfg-apply reads it."""
    if isinstance(value, bool) or not isinstance(value, integer_types + string_types):
        module.fail_json(msg="%s: %r is not a number" % (name, value))
    if isinstance(value, integer_types):
        if value < 0 or value >= 1 << 64:
            module.fail_json(msg="%s: %d is not a 64-bit unsigned number" % (name, value))
        return "0x%X" % value
    text = value.strip()
    if not NUMBER.match(text):
        module.fail_json(msg="%s: %r is not a number (0x hexadecimal, a leading 0 octal, else decimal)"
                         % (name, value))
    return text


def boot_option_text(module, value):
    if isinstance(value, bool) or not isinstance(value, integer_types + string_types):
        module.fail_json(msg="boot_order: %r is not a boot option number" % (value,))
    if isinstance(value, string_types):
        if not BOOT_OPTION.match(value.strip()):
            module.fail_json(msg="boot_order: %r is not a hexadecimal boot option number" % (value,))
        value = int(value.strip(), 16)
    if value < 0 or value > 0xFFFF:
        module.fail_json(msg="boot_order: %r is not a boot option number" % (value,))
    return "%04X" % value


def desired_file(module):
    """The play's settings as a configuration file for kelcfg-apply."""
    params = module.params
    lines = []
    for name, value in (params["settings"] or {}).items():
        if not isinstance(name, string_types) or not NAME.match(name) or len(name) > 63:
            module.fail_json(msg="settings: %r is not a setup item name" % (name,))
        if name in SPECIAL_NAMES:
            module.fail_json(msg="settings: %s has an option of its own" % name)
        values = value if isinstance(value, list) else [value]
        if not values:
            module.fail_json(msg="settings: %s has no value" % name)
        lines.append("%s = %s;" % (name, " ".join(number_text(module, name, v) for v in values)))
    if params["boot_order"] is not None:
        if not params["boot_order"]:
            module.fail_json(msg="boot_order: the boot order cannot be empty")
        lines.append("BootOrder = %s;" % " ".join(boot_option_text(module, v) for v in params["boot_order"]))
    for option, name in (("uefi_boot_group_order", "UefiBootGroupOrder"),
                         ("legacy_boot_group_order", "LegacyBootGroupOrder")):
        if params[option] is not None:
            if not params[option]:
                module.fail_json(msg="%s: the group order cannot be empty" % option)
            lines.append("%s = %s;" % (name, " ".join(params[option])))
    if params["platform_lang"] is not None:
        if not re.match(r"^[^\s;]+$", params["platform_lang"]):
            module.fail_json(msg="platform_lang: %r is not a language code" % params["platform_lang"])
        lines.append("PlatformLang = %s;" % params["platform_lang"])
    return "".join(line + "\n" for line in lines)


def summary(report, check_mode):
    """The closing line of kelcfg-apply's text output."""
    count = len(report.get("changes", []))
    if count == 0:
        return "No changes."
    settings = "setting" if count == 1 else "settings"
    if check_mode:
        return "Would change %d %s." % (count, settings)
    return "Changed %d %s; read back and verified." % (count, settings)


def run_apply(module, program, text):
    name = "kelcfg_settings.cfg"
    with open(os.path.join(module.tmpdir, name), "w") as f:
        f.write(text)
    # The program by its absolute path: it runs in the module's directory.
    args = [os.path.abspath(program), "--json", "--timeout", str(module.params["timeout"])]
    if module.check_mode:
        args.append("--check")
    if module.params["strict"]:
        args.append("--strict")
    # Run beside the file, so that kelcfg-apply's messages name it briefly.
    args.append(name)
    rc, out, err = module.run_command(args, cwd=module.tmpdir)
    try:
        report = json.loads(out)
    except ValueError:
        module.fail_json(msg="kelcfg-apply gave no report: %s" % (err.strip() or out.strip()),
                         rc=rc, stdout=out, stderr=err)
    return rc, report


def main():
    module = AnsibleModule(
        argument_spec=dict(
            settings=dict(type="dict", default={}),
            boot_order=dict(type="list", elements="raw"),
            uefi_boot_group_order=dict(type="list", elements="str", choices=GROUP_NAMES),
            legacy_boot_group_order=dict(type="list", elements="str", choices=GROUP_NAMES),
            platform_lang=dict(type="str"),
            strict=dict(type="bool", default=False),
            kelcfg_apply=dict(type="path"),
            timeout=dict(type="int", default=300),
        ),
        supports_check_mode=True,
    )
    if not 1 <= module.params["timeout"] <= 86400:
        module.fail_json(msg="timeout: %d is not a number of seconds from 1 to 86400" % module.params["timeout"])
    text = desired_file(module)
    program = module.params["kelcfg_apply"] or module.get_bin_path(
        "kelcfg-apply", required=True, opt_dirs=["/usr/local/sbin", "/usr/sbin"])
    rc, report = run_apply(module, program, text)

    changes = [dict(name=c["name"], before=c["before"], after=c["after"]) for c in report.get("changes", [])]
    unknown = [u["name"] for u in report.get("unknown", [])]
    refused = [dict(name=r["name"], value=r["value"], allowed=r["allowed"]) for r in report.get("refused", [])]
    changed = bool(report.get("changed"))
    # The language is the firmware screens' own: it needs no reboot.
    reboot = changed and any(c["name"] != "PlatformLang" for c in changes)
    result = dict(changed=changed, reboot_required=reboot, changes=changes, unknown=unknown, refused=refused,
                  kelcfg=report.get("kelcfg", []))
    if module._diff:
        result["diff"] = dict(before=dict((c["name"], c["before"]) for c in changes),
                              after=dict((c["name"], c["after"]) for c in changes))
    if rc != 0 or report.get("error"):
        module.fail_json(msg=report.get("error") or "kelcfg-apply failed with status %d" % rc, rc=rc, **result)
    for name in unknown:
        module.warn("%s: not found, skipped" % name)
    for r in refused:
        module.warn("%s: %s refused (allowed: %s), skipped" % (r["name"], r["value"], r["allowed"]))
    module.exit_json(msg=summary(report, module.check_mode), **result)


if __name__ == "__main__":
    main()
