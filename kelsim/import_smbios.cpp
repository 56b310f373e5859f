// SPDX-License-Identifier: MIT
// The entry point is dmidecode's copy of the server's, with the table's
// address replaced by 0x20 and the checksums made again; kelsim publishes
// entry points of its own, so only the table length is taken from it.
#include "import_smbios.h"

#include <string.h>

#include "emulator/smbios_structures.h"

namespace kelsim {

namespace {

// Cuts the structure table out of a dump that holds an entry point in its first 32 bytes and the
// table after them. ReadSmbiosDump has ReadEntryPoint tell the form by its anchor and fetch length
// and address, holds both against the file, and only then gives the bytes to WalkSmbiosStructures.
// The length the walk finds, not the announced one, decides what goes into Table. Later checks
// rely on earlier ones, so their order matters; on failure Table stays as it was.
constexpr size_t kTableAt = 0x20;

// Starts at the highest byte and shifts it up as the lower ones follow: bytes 34 12 give 0x12,
// then 0x1234. There is no bounds check here; the fields read end by byte 28, within the 32 that
// ReadSmbiosDump demands first.
uint64_t Little(const std::vector<uint8_t> &B, size_t At, int Bytes) {
  uint64_t V = 0;
  for (int K = Bytes - 1; K >= 0; K--) V = V << 8 | B[At + K];
  return V;
}

// The sum is kept modulo 256: F0 and 10 add up to 0x100, which counts as zero.
bool SumsToZero(const std::vector<uint8_t> &B, size_t From, size_t Length) {
  uint8_t Sum = 0;
  for (size_t K = From; K < From + Length; K++) Sum = (uint8_t)(Sum + B[K]);
  return Sum == 0;
}

bool Starts(const std::vector<uint8_t> &B, const char *Anchor) {
  size_t N = strlen(Anchor);
  return B.size() >= N && memcmp(B.data(), Anchor, N) == 0;
}

bool Refuse(std::string &Problem, const std::string &Text) {
  Problem = Text;
  return false;
}

// The entry point's own length and checksum, over Length bytes from 0.
bool CheckEntryPoint(const std::vector<uint8_t> &F, size_t Length, size_t Least, std::string &Problem) {
  // The upper limit keeps the checksum loop inside the 32 bytes the file is known to have, and the
  // entry point clear of the table.
  if (Length < Least || Length > kTableAt)
    return Refuse(Problem, "the entry point gives its own length as " + std::to_string(Length) +
                               " bytes, which no entry point has");
  return SumsToZero(F, 0, Length) || Refuse(Problem, "the entry point's checksum is wrong");
}

// The table's length and address as the entry point gives them.
bool ReadEntryPoint(const std::vector<uint8_t> &F, uint64_t &Length, uint64_t &Address, std::string &Problem) {
  if (Starts(F, "_SM3_")) {
    if (!CheckEntryPoint(F, F[6], 0x18, Problem)) return false;
    Length = Little(F, 12, 4);
    Address = Little(F, 16, 8);
    return true;
  }
  if (Starts(F, "_SM_")) {
    if (!CheckEntryPoint(F, F[5], 0x1E, Problem)) return false;
    // This part has a checksum of its own over bytes 16 to 30, still within the first 32 whatever
    // length F[5] gives.
    if (memcmp(&F[16], "_DMI_", 5) != 0 || !SumsToZero(F, 16, 15))
      return Refuse(Problem, "the entry point's intermediate part (_DMI_ at byte 16) is missing or its checksum is "
                             "wrong");
    Length = Little(F, 22, 2);
    Address = Little(F, 24, 4);
    return true;
  }
  if (Starts(F, "_DMI_")) {
    // No length is read from this form, so 15 serves as both length and minimum and just the
    // checksum can fail.
    if (!CheckEntryPoint(F, 15, 15, Problem)) return false;
    Length = Little(F, 6, 2);
    Address = Little(F, 8, 4);
    return true;
  }
  return Refuse(Problem, "not the output of dmidecode --dump-bin: no SMBIOS entry point (_SM_, _SM3_ or _DMI_) at "
                         "its start");
}

} // namespace

bool ReadSmbiosDump(const std::vector<uint8_t> &File, std::vector<uint8_t> &Table, std::string &Problem) {
  if (File.size() < kTableAt) {
    Problem = "not the output of dmidecode --dump-bin: " + std::to_string(File.size()) +
              " bytes, fewer than its entry point and table take";
    return false;
  }
  uint64_t Length = 0, Address = 0;
  if (!ReadEntryPoint(File, Length, Address, Problem)) return false;
  if (Address != kTableAt) {
    Problem = "the entry point puts the table at " + std::to_string(Address) +
              ", not at byte 32 where dmidecode --dump-bin writes it";
    return false;
  }
  // Subtracting from the file size, which is at least 32 here, cannot wrap, whereas adding to an
  // announced length might.
  if (Length > File.size() - kTableAt) {
    Problem = "the file ends " + std::to_string(File.size() - kTableAt) + " bytes into the structure table of " +
              std::to_string(Length) + " bytes that the entry point announces";
    return false;
  }
  std::vector<uint8_t> All(File.begin() + kTableAt, File.begin() + kTableAt + (long)Length);
  StructureWalk Walk;
  if (!WalkSmbiosStructures(All, Walk, Problem)) return false;
  // The limit applies to the walked length: if 5000 bytes are announced and the walk ends at 3000,
  // then 3000 are measured and copied.
  if (Walk.length > kMaxSmbiosStructures) {
    Problem = "the structure table takes " + std::to_string(Walk.length) + " bytes, more than the " +
              std::to_string(kMaxSmbiosStructures) + " of kelsim's SMBIOS region";
    return false;
  }
  if (!Walk.toolTable) {
    Problem = "the server publishes no tool table: KelCfg cannot run on it";
    return false;
  }
  Table.assign(All.begin(), All.begin() + (long)Walk.length);
  return true;
}

} // namespace kelsim
