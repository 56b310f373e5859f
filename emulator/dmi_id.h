// SPDX-License-Identifier: MIT
// The files Linux derives from SMBIOS types 0, 1, 2 and 3 under
// /sys/class/dmi/id, read from the machine's structure table.
#ifndef KELSIM_DMI_ID_H
#define KELSIM_DMI_ID_H

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace kelsim {

struct DmiIdFile {
  std::string name;
  std::string text; // with its newline
  mode_t mode;      // serial numbers and the UUID are root's alone
};

// The files whose field the table holds, and modalias and uevent.
std::vector<DmiIdFile> DmiIdFiles(const std::vector<uint8_t> &Table);

} // namespace kelsim

#endif
