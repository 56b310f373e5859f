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

#include "KelSmbiosTable.h"
#include "baselibs.h"
#include "fuzz_run.h"

using namespace kelfuzz;

namespace {

constexpr uint64_t kLegacyBase = 0xF0000;
constexpr uint64_t kLegacySize = 0x10000;

struct Write {
  uint64_t address;
  std::string bytes;
};

// Physical memory, reached as the tool reaches it.
class Memory {
public:
  explicit Memory(kelsim::Session &S) : fd_(open(S.MemoryPath().c_str(), O_RDWR)) {
    struct stat Info;
    if (fd_ < 0 || fstat(fd_, &Info) != 0) abort();
    size_ = (uint64_t)Info.st_size;
  }
  ~Memory() { close(fd_); }
  uint64_t size() const { return size_; }
  // Writes that do not fit are left out.
  void Apply(const Write &W) {
    if (W.address + W.bytes.size() > size_) return;
    if (pwrite(fd_, W.bytes.data(), W.bytes.size(), (off_t)W.address) != (ssize_t)W.bytes.size()) abort();
  }
  // The bytes from Address to End, both clamped to memory.
  std::string Read(uint64_t Address, uint64_t End) const {
    End = End < size_ ? End : size_;
    if (Address >= End) return "";
    std::string Bytes(End - Address, '\0');
    if (pread(fd_, &Bytes[0], Bytes.size(), (off_t)Address) != (ssize_t)Bytes.size()) abort();
    return Bytes;
  }

private:
  int fd_;
  uint64_t size_ = 0;
};

template <typename T> T ValueAt(const std::string &Bytes, size_t At) {
  T Value;
  memcpy(&Value, Bytes.data() + At, sizeof Value);
  return Value;
}

// --- Exclusions: faults that the mends of "Every failure visible" remove.
// Each keeps the inputs that reach one of them out of the run, so that the
// target finds everything else meanwhile; remove each with its mend. They
// read memory without memcmp, which libFuzzer would take for the tool's.

// Waits for ReadEntryPoint to check its length against physical memory (and
// for kelsim's memory file to refuse such mappings): an entry point that the
// systab names past the end of memory is mapped and read, and dies of SIGBUS.
bool EntryPointPastMemory(bool Named, off_t Address, const Memory &M) {
  return Named && Address >= 0 && (uint64_t)Address + 32 > M.size();
}

// Waits for mem_chunk to check addresses and lengths without overflow and to
// refuse tables over 16 MiB: the first 64-bit entry point of the legacy
// area, when the systab names none, gives a table address and length that
// reach mem_chunk unchecked.
bool Table64Unchecked(bool Named, const Memory &M) {
  if (Named) return false;
  std::string Area = M.Read(kLegacyBase, kLegacyBase + kLegacySize);
  for (size_t P = 0; P + sizeof(SMBIOS_TABLE_3_0_ENTRY_POINT) <= Area.size() && P <= 0xFFE0; P += 16) {
    if (Area.compare(P, 5, "_SM3_", 5) != 0) continue;
    uint32_t Size = ValueAt<uint32_t>(Area, P + offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, TableMaximumSize));
    uint64_t Table = ValueAt<uint64_t>(Area, P + offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, TableAddress));
    return Size > 16u << 20 || Table > (uint64_t)INT64_MAX - Size;
  }
  return false;
}

// Waits for the channel to refuse an advertised mailbox of 2^31 bytes or
// more: its mapping's length overflows the int it is closed with, so it is
// never unmapped, and a long run runs out of address space. The machine's own
// tool table advertises a small mailbox, so such a table is one the input
// wrote, whole or in part: any tool table signature in or beside the bytes
// written counts.
bool MailboxTooLarge(const std::vector<Write> &Writes, const Memory &M) {
  constexpr size_t kTable = sizeof(SMBIOS_KELTOOL_TABLE);
  for (const Write &W : Writes) {
    uint64_t From = W.address > kTable ? W.address - kTable : 0;
    std::string Bytes = M.Read(From, W.address + W.bytes.size() + kTable);
    for (size_t P = 0; P + kTable <= Bytes.size(); P++) {
      if (ValueAt<uint32_t>(Bytes, P + offsetof(SMBIOS_KELTOOL_TABLE, Signature)) == KELTOOL_SIGNATURE &&
          ValueAt<uint32_t>(Bytes, P + offsetof(SMBIOS_KELTOOL_TABLE, MemorySize)) >= 0x80000000u)
        return true;
    }
  }
  return false;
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
    Memory Physical(S);
    for (const Write &W : Writes) Physical.Apply(W);
    kelsim::gSession = &S;
    off_t Address = 0;
    bool Named = GetSmbiosEntryAddressFromEfi(&Address) == EFI_SUCCESS;
    kelsim::gSession = nullptr;
    return !EntryPointPastMemory(Named, Address, Physical) && !Table64Unchecked(Named, Physical) &&
           !MailboxTooLarge(Writes, Physical);
  });
  return 0;
}
