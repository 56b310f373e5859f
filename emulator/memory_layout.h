// SPDX-License-Identifier: MIT
// Where the emulated firmware places what it publishes in physical memory,
// and whether a machine's mailbox leaves room for it: the machine file is
// refused when it does not (machine_file.cpp), and the session lays memory
// out from the same plan (session.cpp).
#ifndef KELSIM_MEMORY_LAYOUT_H
#define KELSIM_MEMORY_LAYOUT_H

#include <stdint.h>

#include <string>

#include "machine.h"

namespace kelsim {

// The legacy BIOS area, where the legacy entry points are found.
constexpr uint64_t kLegacyAreaBase = 0xF0000;
constexpr uint64_t kLegacyAreaSize = 0x10000;
// The SMBIOS region: entry points and structure table.
constexpr uint64_t kRegionSize = 0x10000;
// Physical memory ends at 4 GiB: the tool table carries the mailbox's
// address in 32 bits, and the 32-bit entry point the structure table's.
constexpr uint64_t kMemoryEnd = 1ULL << 32;

struct MemoryPlan {
  uint64_t region = 0;     // start of the SMBIOS region
  uint64_t mailboxEnd = 0; // one past the last byte the firmware serves
  uint64_t size = 0;       // bytes of physical memory, whole pages
};

// False, with the machine file's JSON path and the problem, when the mailbox
// runs past the end of physical memory or leaves no room for the SMBIOS
// region and entry points.
bool PlanMemory(const Firmware &F, MemoryPlan &Out, std::string &Path, std::string &Problem);

} // namespace kelsim

#endif
