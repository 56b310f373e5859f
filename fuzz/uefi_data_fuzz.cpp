// SPDX-License-Identifier: MIT
// UEFI data as the variable store holds it: BootOrder and the boot options
// (load options), the two group orders, PlatformLang and PlatformLangCodes.
//
// Input: variables until the input ends, each one byte choosing the variable
// (BootOrder, Boot#### with a 16-bit number following, UefiBootGroupOrder,
// LegacyBootGroupOrder, PlatformLang, PlatformLangCodes), one byte of
// attributes (0: the standard ones; bit 7 also makes it read-only), a 16-bit
// length and the data. A variable named twice keeps its first data. On the
// small machine's items, one run after the other: -r of the five special
// names, their batch read, the batch write of what it wrote, -setdefault.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "fuzz_run.h"

using namespace kelfuzz;

static kelsim::Variable NextVariable(InputReader &In) {
  kelsim::Variable V;
  unsigned Kind = In.Byte() % 6;
  V.name = kUefiDataNames[Kind];
  if (Kind == 1) {
    char Number[8];
    snprintf(Number, sizeof Number, "%04X", (unsigned)In.Number(2));
    V.name += Number;
  }
  bool Group = Kind == 2 || Kind == 3;
  V.guid = Group ? kelsim::kKelVariableGuid : kelsim::kEfiGlobalVariableGuid;
  uint8_t Attributes = In.Byte();
  V.attributes = (Attributes & 0x7F) != 0 ? (Attributes & 0x7F) : kelsim::kStandardAttributes;
  V.readOnly = (Attributes & 0x80) != 0;
  std::string Data = In.Bytes((size_t)In.Number(2));
  V.data.assign(Data.begin(), Data.end());
  return V;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static const kelsim::Machine kMachine = [] {
    kelsim::Machine M = MachineFrom(SmallMachineDocument());
    M.variables.clear();
    return M;
  }();
  static const std::string kSpecials = ConfigNaming(kMachine, false, true);
  kelsim::Machine M = kMachine;
  InputReader Input(Data, Size);
  while (!Input.Empty()) {
    kelsim::Variable V = NextVariable(Input);
    // A variable of no bytes does not exist.
    if (!V.data.empty() && kelsim::FindVariable(M, V.name, V.guid) == nullptr) M.variables.push_back(V);
  }

  RunKelCfg(M, {"-r", "BootOrder", "UefiBootGroupOrder", "LegacyBootGroupOrder", "PlatformLang", "PlatformLangCodes"});
  MemoryFile In(kSpecials), Out;
  RunKelCfg(M, {"-rf", In.path(), "-o", Out.path()});
  MemoryFile Written(Out.Contents());
  RunKelCfg(M, {"-wf", Written.path()});
  RunKelCfg(M, {"-setdefault"});
  return 0;
}
