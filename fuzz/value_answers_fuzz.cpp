// SPDX-License-Identifier: MIT
// Get-one and get-many answers (sub-functions 50 and 52) as the firmware
// should never give them: Size, ReturnCode and the records' names and values
// changed by an answer script (answer_script.h). Over one small machine, the
// runs the input chooses: -r of every item (get-one, an ordered list element
// by element), the batch read of every item (get-many, in two requests) and
// -dump.
#include <stddef.h>
#include <stdint.h>

#include "answer_script.h"
#include "fuzz_run.h"

using namespace kelfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static const kelsim::Machine kMachine = MachineFrom(SmallMachineDocument());
  static const std::string kAllItems = ConfigNaming(kMachine, true, false);
  AnswerScript Script(Data, Size, {SUBFUNCTION_GET_VALUE, SUBFUNCTION_GET_VALUES}, 3);
  kelsim::Machine M = kMachine;

  if (Script.Runs(0)) {
    std::vector<std::string> Read = {"-r"};
    for (const kelsim::Item &I : M.items) Read.push_back(I.name);
    RunKelCfg(M, Read, {}, Script.Hook());
  }
  MemoryFile In(kAllItems), Out;
  if (Script.Runs(1)) RunKelCfg(M, {"-rf", In.path(), "-o", Out.path()}, {}, Script.Hook());
  if (Script.Runs(2)) RunKelCfg(M, {"-dump"}, {}, Script.Hook());
  return 0;
}
