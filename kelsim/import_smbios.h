// SPDX-License-Identifier: MIT
// kelsim import --smbios: the output of `dmidecode --dump-bin` on a server,
// its SMBIOS structure table for the twin.
#ifndef KELSIM_IMPORT_SMBIOS_H
#define KELSIM_IMPORT_SMBIOS_H

#include <stdint.h>

#include <string>
#include <vector>

namespace kelsim {

// The file holds an entry point at its start (32-bit "_SM_", 64-bit
// "_SM3_" or legacy "_DMI_") whose table address dmidecode has set to 0x20,
// and the structure table there. Table gets the structures up to and with
// the end-of-table structure; Problem says what is wrong otherwise.
bool ReadSmbiosDump(const std::vector<uint8_t> &File, std::vector<uint8_t> &Table, std::string &Problem);

} // namespace kelsim

#endif
