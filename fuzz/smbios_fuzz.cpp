// SMBIOS discovery as the channel's opening runs it for -v (or -h): the
// systab text, the legacy scan area and the structure table.
//
// Input: one byte choosing how the machine publishes SMBIOS (systab,
// proc-systab, legacy, legacy64, dmi, none); one byte of flags (bit 0: a
// systab text follows, as a 16-bit length and its bytes, with the machine
// file's {SMBIOS} placeholders; bit 1: -h instead of -v); then writes into
// physical memory after the machine laid it out, each a 32-bit address, a
// 16-bit length and the bytes, until the input ends. A write that does not
// fit inside physical memory is left out.
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "baselibs.h"
#include "fuzz_run.h"

using namespace kelfuzz;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  InitializeFuzzing();
  return 0;
}

namespace {

constexpr uint64_t kLegacyBase = 0xF0000;
constexpr uint64_t kLegacySize = 0x10000;

struct Write {
  uint64_t address;
  std::string bytes;
};

bool ApplyWrites(kelsim::Session &S, const std::vector<Write> &Writes, uint64_t &MemorySize) {
  int Fd = open(S.MemoryPath().c_str(), O_RDWR);
  struct stat Memory;
  if (Fd < 0 || fstat(Fd, &Memory) != 0) abort();
  MemorySize = (uint64_t)Memory.st_size;
  for (const Write &W : Writes) {
    if (W.address + W.bytes.size() > MemorySize) continue;
    if (pwrite(Fd, W.bytes.data(), W.bytes.size(), (off_t)W.address) != (ssize_t)W.bytes.size()) abort();
  }
  close(Fd);
  return true;
}

// --- Exclusions: faults that the mends of "Every failure visible" remove.
// Each keeps inputs that reach one of them out of the run, so that the
// target finds everything else meanwhile; remove each with its mend.

// Waits for ReadEntryPoint to check its length against physical memory (and
// for kelsim's memory file to refuse such mappings): an entry point that the
// systab names past the end of memory is mapped and read, and dies of SIGBUS.
bool EntryPointPastMemory(uint64_t MemorySize) {
  off_t Address = 0;
  if (GetSmbiosEntryAddressFromEfi(&Address) != EFI_SUCCESS || Address < 0) return false;
  return (uint64_t)Address + 32 > MemorySize;
}

// Waits for mem_chunk to check addresses and lengths without overflow and to
// refuse tables over 16 MiB: the first 64-bit entry point of the legacy
// area, when the systab names none, gives a table address and length that
// reach mem_chunk unchecked.
bool Table64Unchecked(kelsim::Session &S) {
  off_t Address = 0;
  if (GetSmbiosEntryAddressFromEfi(&Address) == EFI_SUCCESS) return false;
  std::string Area(kLegacySize, '\0');
  int Fd = open(S.MemoryPath().c_str(), O_RDONLY);
  if (Fd < 0 || pread(Fd, &Area[0], kLegacySize, (off_t)kLegacyBase) != (ssize_t)kLegacySize) abort();
  close(Fd);
  for (size_t P = 0; P <= 0xFFE0; P += 16) {
    if (memcmp(&Area[P], "_SM3_", 5) != 0) continue;
    uint32_t Size;
    uint64_t Table;
    memcpy(&Size, &Area[P + offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, TableMaximumSize)], sizeof Size);
    memcpy(&Table, &Area[P + offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, TableAddress)], sizeof Table);
    return Size > 16u << 20 || Table > (uint64_t)INT64_MAX - Size;
  }
  return false;
}

// Waits for the channel to refuse an advertised mailbox of 2^31 bytes or
// more: its mapping's length overflows the int it is closed with, so it is
// never unmapped, and a long run runs out of address space.
bool MailboxTooLarge() {
  SMBIOS_KELTOOL_TABLE Table;
  memset(&Table, 0, sizeof Table);
  return GetKelSmbiosTable(&Table) == EFI_SUCCESS && Table.MemorySize >= 0x80000000u;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static const kelsim::SmbiosEntry kEntries[] = {kelsim::SmbiosEntry::Systab, kelsim::SmbiosEntry::ProcSystab,
                                                 kelsim::SmbiosEntry::Legacy, kelsim::SmbiosEntry::Legacy64,
                                                 kelsim::SmbiosEntry::Dmi,    kelsim::SmbiosEntry::None};
  InputReader In(Data, Size);
  kelsim::Machine M;
  M.firmware.smbiosEntry = kEntries[In.Byte() % 6];
  uint8_t Flags = In.Byte();
  if (Flags & 1) M.firmware.systabText = In.Bytes((size_t)In.Number(2));
  const char *Command = (Flags & 2) ? "-h" : "-v";
  std::vector<Write> Writes;
  while (!In.Empty()) {
    Write W;
    W.address = In.Number(4);
    W.bytes = In.Bytes((size_t)In.Number(2));
    Writes.push_back(W);
  }

  RunKelCfg(M, {Command}, [&](kelsim::Session &S) {
    uint64_t MemorySize = 0;
    kelsim::gSession = &S;
    bool Run = ApplyWrites(S, Writes, MemorySize) && !EntryPointPastMemory(MemorySize) && !Table64Unchecked(S) &&
               !MailboxTooLarge();
    kelsim::gSession = nullptr;
    return Run;
  });
  return 0;
}
