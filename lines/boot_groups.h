// SPDX-License-Identifier: MIT
// The firmware's six boot groups by name, in the order of their codes: the
// position of a name is its code's offset from the UEFI or the legacy
// minimum. KelCfg keeps its own copy for the tool, which links nothing of
// this library; a test holds the two equal, and another the Ansible
// module's list against this one.
#ifndef KEL_LINES_BOOT_GROUPS_H
#define KEL_LINES_BOOT_GROUPS_H

#include <stddef.h>

#include <string>
#include <string_view>

namespace kellines {

constexpr size_t kBootGroupCount = 6;
constexpr const char *kBootGroupNames[kBootGroupCount] = {"HDD", "ODD", "USB_DISK", "USB_ODD", "PXE", "OTHERS"};

// The position of Name (exact, case-sensitive), or kBootGroupCount.
size_t BootGroupPosition(std::string_view Name);
// The names joined: "HDD ODD ... OTHERS" with Separator " ", or with a Last
// separator of its own before the last name ("HDD, ..., PXE or OTHERS").
std::string BootGroupNamesText(const char *Separator, const char *Last = nullptr);

} // namespace kellines

#endif
