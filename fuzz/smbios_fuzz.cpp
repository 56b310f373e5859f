// SPDX-License-Identifier: MIT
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

#include "fuzz_run.h"

using namespace kelfuzz;

namespace {

struct Write {
  uint64_t address;
  std::string bytes;
};

// Puts the writes into physical memory, reached as the tool reaches it.
void ApplyWrites(kelsim::Session &S, const std::vector<Write> &Writes) {
  int Fd = open(S.MemoryPath().c_str(), O_RDWR);
  struct stat Memory;
  if (Fd < 0 || fstat(Fd, &Memory) != 0) abort();
  for (const Write &W : Writes) {
    if (W.address + W.bytes.size() > (uint64_t)Memory.st_size) continue;
    if (pwrite(Fd, W.bytes.data(), W.bytes.size(), (off_t)W.address) != (ssize_t)W.bytes.size()) abort();
  }
  close(Fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  InputReader In(Data, Size);
  kelsim::Machine M;
  M.firmware.smbiosEntry = kSmbiosEntries[In.Byte() % 6];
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
    ApplyWrites(S, Writes);
    return true;
  });
  return 0;
}
