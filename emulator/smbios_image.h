// SPDX-License-Identifier: MIT
// The SMBIOS image the emulated firmware publishes: a structure table with
// real structures and the tool table, and its entry points.
#ifndef KELSIM_SMBIOS_IMAGE_H
#define KELSIM_SMBIOS_IMAGE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "machine.h"

namespace kelsim {

// BIOS, system, baseboard and chassis information, the tool table (when the machine
// has one) and the end-of-table structure.
std::vector<uint8_t> BuildSmbiosTable(const Firmware &F);
uint16_t CountSmbiosStructures(const Firmware &F);
// The tool table's version, port and mailbox as the firmware part says, in
// the table Table (an SMBIOS_KELTOOL_TABLE) of the structures.
void PutToolTableFields(const Firmware &F, void *Table);

// The size of the table's largest structure, its strings included, which
// the 2.x entry point announces.
uint16_t LargestSmbiosStructure(const std::vector<uint8_t> &Table);
std::vector<uint8_t> BuildEntryPoint32(uint64_t TableAddress, uint32_t TableLength, uint16_t Structures,
                                       uint16_t LargestStructure = 0x100);
std::vector<uint8_t> BuildEntryPoint64(uint64_t TableAddress, uint32_t TableLength);
std::vector<uint8_t> BuildDmiEntryPoint(uint64_t TableAddress, uint32_t TableLength, uint16_t Structures);

// The systab file as a kernel writes it, naming both entry points.
std::string DefaultSystabText(uint64_t EntryPoint32, uint64_t EntryPoint64);
// Replaces {SMBIOS}, {SMBIOS_DEC} and {SMBIOS_OCT} in a machine's own text.
std::string ExpandSystabText(const std::string &Text, uint64_t EntryPoint32);

} // namespace kelsim

#endif
