// SPDX-License-Identifier: MIT
#include "memory_layout.h"

#include <algorithm>

#include "KelSmiFlashInfo.h"
#include "machine_codec.h"

namespace kelsim {

namespace {

// Works out where the SMBIOS region goes and how much physical memory a machine needs, given its
// mailbox; it only calculates and touches no memory. PlanMemory tests the mailbox against the end
// of memory, then against the legacy area, and then moves the region if the two collide. Out is
// filled in on success alone, whereas Path may be set even then.
constexpr uint64_t kDefaultRegion = 0x7F000000; // where the firmware keeps it
constexpr uint64_t kPage = 4096;

uint64_t RoundUp(uint64_t V, uint64_t To) { return (V + To - 1) / To * To; }

bool Overlap(uint64_t Start, uint64_t End, uint64_t OtherStart, uint64_t OtherEnd) {
  // Ends are exclusive, so ranges that merely touch do not overlap.
  return Start < OtherEnd && OtherStart < End;
}

bool EntryPointInLegacyArea(SmbiosEntry E) {
  return E == SmbiosEntry::Legacy || E == SmbiosEntry::Legacy64 || E == SmbiosEntry::Dmi;
}

} // namespace

bool PlanMemory(const Firmware &F, MemoryPlan &Out, std::string &Path, std::string &Problem) {
  // The firmware serves a whole request record, whatever size it advertises.
  uint64_t Start = F.mailboxAddress;
  uint64_t End = Start + std::max<uint64_t>(F.mailboxSize, sizeof(SMI_FLASH_DATA));
  std::string Mailbox = "the mailbox (" + HexNumber(Start) + " to " + HexNumber(End - 1) + ")";
  if (End > kMemoryEnd) {
    // Blames the size only when a bare record at this address would have fitted.
    bool RecordFits = Start + sizeof(SMI_FLASH_DATA) <= kMemoryEnd;
    Path = RecordFits ? "firmware.mailboxSize" : "firmware.mailboxAddress";
    Problem = Mailbox + " runs past the end of physical memory at 4 GiB";
    return false;
  }
  Path = "firmware.mailboxAddress";
  uint64_t LegacyEnd = kLegacyAreaBase + kLegacyAreaSize;
  if (EntryPointInLegacyArea(F.smbiosEntry) && Overlap(Start, End, kLegacyAreaBase, LegacyEnd)) {
    Problem = Mailbox + " overlaps the legacy BIOS area (0xF0000 to 0xFFFFF) that holds the SMBIOS entry point";
    return false;
  }
  uint64_t Region = kDefaultRegion;
  // Rounding up from the mailbox's end rules out a second collision: a mailbox ending at
  // 0x7F009000 moves the region from 0x7F000000 to 0x7F010000.
  if (Overlap(Start, End, Region, Region + kRegionSize)) Region = RoundUp(End, kRegionSize);
  if (Region + kRegionSize > kMemoryEnd) {
    Problem = Mailbox + " overlaps the SMBIOS region (" + HexNumber(kDefaultRegion) +
              ", 64 KiB) and leaves no room for it below 4 GiB";
    return false;
  }
  Out.region = Region;
  Out.mailboxEnd = End;
  Out.size = RoundUp(std::max({LegacyEnd, Region + kRegionSize, End}), kPage);
  return true;
}

} // namespace kelsim
