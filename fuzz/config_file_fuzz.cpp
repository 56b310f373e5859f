// SPDX-License-Identifier: MIT
// The configuration-file parser in both of its modes: the input is a
// configuration file, read by the batch read (-rf In -o Out, or -rf In to
// standard output for inputs of odd length) and then written by the batch
// write (-wf In), each on a fresh small machine.
#include <stddef.h>
#include <stdint.h>

#include "fuzz_run.h"

using namespace kelfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static const kelsim::Machine kMachine = MachineFrom(SmallMachineDocument());
  MemoryFile In(std::string((const char *)Data, Size));
  {
    kelsim::Machine M = kMachine;
    MemoryFile Out;
    if (Size % 2 == 0) {
      RunKelCfg(M, {"-rf", In.path(), "-o", Out.path()});
    } else {
      RunKelCfg(M, {"-rf", In.path()});
    }
  }
  kelsim::Machine M = kMachine;
  RunKelCfg(M, {"-wf", In.path()});
  return 0;
}
