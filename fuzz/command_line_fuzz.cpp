// SPDX-License-Identifier: MIT
// The command line: the input's NUL-separated pieces are the arguments (at
// most 32) of one run on a fresh small machine. The file operands of -rf and
// -wf are memory files (an empty operand stays empty, naming no file), so
// that no run reads or writes a file of this system: the input file names
// every item and the four special lines.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "fuzz_run.h"

using namespace kelfuzz;

static std::vector<std::string> Arguments(const uint8_t *Data, size_t Size) {
  std::vector<std::string> Args;
  if (Size == 0) return Args;
  size_t Start = 0;
  while (Start <= Size && Args.size() < 32) {
    const void *Nul = memchr(Data + Start, 0, Size - Start);
    size_t End = Nul != nullptr ? (size_t)((const uint8_t *)Nul - Data) : Size;
    Args.emplace_back((const char *)Data + Start, End - Start);
    Start = End + 1;
  }
  return Args;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static const kelsim::Machine kMachine = MachineFrom(SmallMachineDocument());
  static const std::string kConfig = ConfigNaming(kMachine, true, true);
  std::vector<std::string> Args = Arguments(Data, Size);
  MemoryFile In(kConfig), Out;
  bool Batch = !Args.empty() && (Args[0] == "-rf" || Args[0] == "-wf");
  if (Batch && Args.size() >= 2 && !Args[1].empty()) Args[1] = In.path();
  if (Batch && Args.size() >= 4 && Args[2] == "-o" && !Args[3].empty()) Args[3] = Out.path();
  kelsim::Machine M = kMachine;
  RunKelCfg(M, Args);
  return 0;
}
