// SPDX-License-Identifier: MIT
// A server's own SMBIOS structure table, kept byte for byte in a twin
// (kelsim import --smbios): read as a structure table is, and served with the
// tool table's fields that the emulated machine sets.
#ifndef KELSIM_SMBIOS_STRUCTURES_H
#define KELSIM_SMBIOS_STRUCTURES_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "machine.h"

namespace kelsim {

// What the emulated SMBIOS region holds of a structure table (the region is
// 64 KiB, the table starts 0x1020 into it).
constexpr size_t kMaxSmbiosStructures = 0x10000 - 0x1020;
constexpr uint8_t kEndOfTableType = 127;

struct StructureWalk {
  size_t length = 0;      // up to and including the end-of-table structure
  uint16_t count = 0;     // structures, the end of table included
  bool toolTable = false; // the tool's signature was found, as the tool looks for it
  size_t toolTableAt = 0;
};

// Walks Table from its start: every structure's formatted area and string
// set inside the table, up to the end-of-table structure. False, with the
// problem naming the structure by its offset, when the table is malformed.
bool WalkSmbiosStructures(const std::vector<uint8_t> &Table, StructureWalk &Out, std::string &Problem);

// The tool table's fields as Firmware holds them, read from a table at At.
void ReadToolTable(const std::vector<uint8_t> &Table, size_t At, Firmware &F);
// M's own structure table with the tool table's fields as its firmware sets
// them: the same bytes as the server's unless the mailbox was moved.
std::vector<uint8_t> ServedSmbiosStructures(const Machine &M, uint16_t &Count);

} // namespace kelsim

#endif
