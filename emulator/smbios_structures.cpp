// SPDX-License-Identifier: MIT
#include "smbios_structures.h"

#include <string.h>

#include "KelSmbiosTable.h"
#include "machine_codec.h"
#include "smbios_image.h"

namespace kelsim {

namespace {

constexpr size_t kHeaderBytes = 4;

uint32_t ReadU32(const uint8_t *P) {
  return (uint32_t)P[0] | (uint32_t)P[1] << 8 | (uint32_t)P[2] << 16 | (uint32_t)P[3] << 24;
}

std::string At(size_t Offset) { return "the structure at byte " + std::to_string(Offset); }

// The tool takes the first window that holds its signature, at any byte
// position, ending before the table's end.
bool FindToolTable(const std::vector<uint8_t> &Table, size_t Length, size_t &Out) {
  for (size_t P = 0; P + sizeof(SMBIOS_KELTOOL_TABLE) < Length; P++) {
    if (ReadU32(&Table[P + offsetof(SMBIOS_KELTOOL_TABLE, Signature)]) == KELTOOL_SIGNATURE) {
      Out = P;
      return true;
    }
  }
  return false;
}

} // namespace

bool WalkSmbiosStructures(const std::vector<uint8_t> &Table, StructureWalk &Out, std::string &Problem) {
  size_t P = 0;
  Out = StructureWalk();
  for (;;) {
    if (P + kHeaderBytes > Table.size()) {
      Problem = P == Table.size() ? "the table has no end-of-table structure (type 127)"
                                  : At(P) + " runs past the end of the table";
      return false;
    }
    uint8_t Type = Table[P], Length = Table[P + 1];
    if (Length < kHeaderBytes) {
      Problem = At(P) + " gives its length as " + std::to_string(Length) + ", less than its 4-byte header";
      return false;
    }
    if (P + Length > Table.size()) {
      Problem = At(P) + " (type " + std::to_string(Type) + ", " + std::to_string(Length) +
                " bytes) runs past the end of the table";
      return false;
    }
    // The string set ends with two NUL bytes, the first of which may end
    // the last string.
    size_t S = P + Length;
    while (S + 1 < Table.size() && !(Table[S] == 0 && Table[S + 1] == 0)) S++;
    if (S + 1 >= Table.size()) {
      Problem = At(P) + " (type " + std::to_string(Type) + ") has strings without their terminator";
      return false;
    }
    P = S + 2;
    if (Out.count == 0xFFFF) {
      Problem = "the table holds more than 65535 structures";
      return false;
    }
    Out.count++;
    if (Type == kEndOfTableType) break;
  }
  Out.length = P;
  Out.toolTable = FindToolTable(Table, P, Out.toolTableAt);
  return true;
}

void ReadToolTable(const std::vector<uint8_t> &Table, size_t At, Firmware &F) {
  SMBIOS_KELTOOL_TABLE T;
  memcpy(&T, &Table[At], sizeof T);
  F.toolTable = true;
  F.tableVersion = T.Version.TableVersion;
  F.vendorType = T.Version.VendorType;
  F.flashVersion = T.Version.KelFlashVersion;
  F.dmiVersion = T.Version.KelDmiVersion;
  F.kelCfgVersion = T.Version.KelCfgVersion;
  F.swSmiPort = T.SwSmiPort;
  F.mailboxAddress = T.MemoryAddress;
  F.mailboxSize = T.MemorySize;
}

std::vector<uint8_t> ServedSmbiosStructures(const Machine &M, uint16_t &Count) {
  std::vector<uint8_t> Table = *M.smbiosStructures;
  StructureWalk Walk;
  std::string Problem;
  // The machine file's reader has walked it already.
  if (!WalkSmbiosStructures(Table, Walk, Problem)) return Table;
  Count = Walk.count;
  if (!Walk.toolTable || !M.firmware.toolTable) return Table;
  PutToolTableFields(M.firmware, &Table[Walk.toolTableAt]);
  return Table;
}

} // namespace kelsim
