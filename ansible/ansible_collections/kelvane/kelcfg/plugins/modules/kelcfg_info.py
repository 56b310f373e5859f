#!/usr/bin/python
# -*- coding: utf-8 -*-
# SPDX-License-Identifier: MIT
"""The firmware's current settings, through kelcfg-apply --show --json."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: kelcfg_info
short_description: Read the firmware setup settings, boot order and language
version_added: "1.22.0"
description:
  - Reads the firmware's setup settings of the managed host with their current values, allowed
    values and texts, its UEFI boot order with the boot options' descriptions, its UEFI and legacy
    boot group orders and its platform language with the codes the firmware offers, through
    C(kelcfg-apply --show --json), which runs C(KelCfg) once and changes nothing.
  - The values come back as they are, for a later task to choose settings by, or to compare
    with what M(kelvane.kelcfg.kelcfg_settings) would be given.
options:
  names:
    description:
      - Read only these settings, by name (setup items and the special names C(BootOrder),
        C(UefiBootGroupOrder), C(LegacyBootGroupOrder) and C(PlatformLang)). The names the
        firmware lacks are returned in I(unknown).
      - By default every setting is read.
    type: list
    elements: str
  kelcfg_apply:
    description:
      - The C(kelcfg-apply) program to run. By default it is looked for in the search path and in
        C(/usr/local/sbin) and C(/usr/sbin).
    type: path
attributes:
  check_mode:
    description: Changes nothing, in check mode or not.
    support: full
  diff_mode:
    description: Changes nothing, so there is no difference to show.
    support: N/A
  platform:
    description: Linux on x86-64 servers whose firmware carries the service C(KelCfg) talks to.
    support: full
    platforms: posix
requirements:
  - C(KelCfg) and C(kelcfg-apply) on the managed host (the C(kelcfg) package).
  - Root on the managed host, since C(KelCfg) maps physical memory; use C(become) where needed.
seealso:
  - module: kelvane.kelcfg.kelcfg_settings
    description: Bring the settings to a desired state.
author:
  - KelCfg developers (@kelvane)
"""

EXAMPLES = r"""
- name: The firmware's settings
  kelvane.kelcfg.kelcfg_info:
  become: true
  register: firmware

- name: Hyper-Threading off where it is on
  kelvane.kelcfg.kelcfg_settings:
    settings:
      ProcessorHyperThreading: 0
  become: true
  when: >-
    firmware.settings | selectattr('name', 'equalto', 'ProcessorHyperThreading')
    | map(attribute='value') | first == 1

- name: The boot order and the language only
  kelvane.kelcfg.kelcfg_info:
    names: [BootOrder, PlatformLang]
  become: true
"""

RETURN = r"""
settings:
  description: The setup items, in the firmware's order.
  returned: always
  type: list
  elements: dict
  contains:
    name:
      description: The item's name.
      type: str
    kind:
      description: C(oneof), C(checkbox), C(numeric), C(orderedlist), or C(other) for a kind whose
        values C(KelCfg) does not show.
      type: str
    value:
      description: The current value; for an ordered list, its elements in order.
      type: raw
    options:
      description: The allowed values with their texts (C(oneof), C(checkbox) and C(orderedlist)).
      type: list
      elements: dict
    min:
      description: The smallest allowed value of a C(numeric) item.
      type: int
    max:
      description: The largest allowed value of a C(numeric) item.
      type: int
    text:
      description: The item's text, or C(null).
      type: str
  sample: [{"name": "BootTimeout", "kind": "numeric", "value": 5, "min": 0, "max": 65535,
            "text": "Setup Prompt Timeout (seconds)"}]
unknown:
  description: The names of I(names) that the firmware lacks, each with C(name) and C(line).
  returned: always
  type: list
  elements: dict
  sample: []
boot_order:
  description:
    - The UEFI boot order, or C(null) when the firmware has none that C(KelCfg) can read.
    - C(entries) lists each entry with C(number) (four hexadecimal digits), C(description) and
      C(kept) (a hidden or inactive option, which C(KelCfg) keeps when it writes a new order);
      C(kept_known) is false when the hidden and inactive entries could not be read.
  returned: always
  type: dict
  sample: {"entries": [{"number": "0000", "description": "UEFI OS", "kept": false}], "kept_known": true}
uefi_boot_group_order:
  description: The UEFI boot group order, by group name, or C(null) when the firmware has none.
  returned: always
  type: list
  elements: str
  sample: [HDD, ODD, USB_DISK, USB_ODD, PXE, OTHERS]
legacy_boot_group_order:
  description: The legacy boot group order, by group name, or C(null) when the firmware has none.
  returned: always
  type: list
  elements: str
  sample: [HDD, ODD, USB_DISK, USB_ODD, PXE, OTHERS]
platform_lang:
  description: The platform language (C(value)) and the codes the firmware offers (C(offered)).
  returned: always
  type: dict
  sample: {"value": "en-US", "offered": ["en-US", "fr-FR"]}
"""

import json
import os
import re

from ansible.module_utils.basic import AnsibleModule

NAME = re.compile(r"^[^\s;]\S*$")
# A line the desired-state reader takes for each name: --show reads only
# the names, but the reader checks every line's form.
SPECIAL_LINES = {
    "BootOrder": "BootOrder = 0000",
    "UefiBootGroupOrder": "UefiBootGroupOrder = HDD;",
    "LegacyBootGroupOrder": "LegacyBootGroupOrder = HDD;",
    "PlatformLang": "PlatformLang = en-US;",
}
MEMBERS = ("settings", "unknown", "boot_order", "uefi_boot_group_order", "legacy_boot_group_order",
           "platform_lang")


def names_file(module):
    lines = []
    for name in module.params["names"]:
        if not NAME.match(name) or len(name) > 63:
            module.fail_json(msg="names: %r is not a setting name" % (name,))
        lines.append(SPECIAL_LINES.get(name, "%s = 0;" % name))
    return "".join(line + "\n" for line in lines)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            names=dict(type="list", elements="str"),
            kelcfg_apply=dict(type="path"),
        ),
        supports_check_mode=True,
    )
    program = module.params["kelcfg_apply"] or module.get_bin_path(
        "kelcfg-apply", required=True, opt_dirs=["/usr/local/sbin", "/usr/sbin"])
    # The program by its absolute path: it runs in the module's directory.
    args = [os.path.abspath(program), "--show", "--json"]
    if module.params["names"] is not None:
        name = "kelcfg_info.cfg"
        with open(os.path.join(module.tmpdir, name), "w") as f:
            f.write(names_file(module))
        args.append(name)
    rc, out, err = module.run_command(args, cwd=module.tmpdir)
    try:
        state = json.loads(out)
    except ValueError:
        module.fail_json(msg="kelcfg-apply gave no state: %s" % (err.strip() or out.strip()), rc=rc,
                         stdout=out, stderr=err)
    result = dict((key, state.get(key)) for key in MEMBERS)
    if rc != 0 or state.get("error"):
        module.fail_json(msg=state.get("error") or "kelcfg-apply failed with status %d" % rc, rc=rc, **result)
    module.exit_json(changed=False, **result)


if __name__ == "__main__":
    main()
