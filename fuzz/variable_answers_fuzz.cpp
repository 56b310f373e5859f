// SPDX-License-Identifier: MIT
// UEFI variable answers (sub-functions 71 and 72) as the firmware should
// never give them: VariableLen, Attribute, ReturnCode and the data changed
// by an answer script (answer_script.h). On one small machine, one after the
// other, the runs the input chooses: -r of the five special names, their
// batch read, -w of the orders and the language, their batch write and
// -setdefault.
#include <stddef.h>
#include <stdint.h>

#include "answer_script.h"
#include "fuzz_run.h"

using namespace kelfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static const kelsim::Machine kMachine = MachineFrom(SmallMachineDocument());
  static const std::string kSpecials = ConfigNaming(kMachine, false, true);
  static const std::string kWrites = "BootOrder = 0002 0000 0001;\n"
                                     "UefiBootGroupOrder = PXE HDD ODD USB_DISK USB_ODD OTHERS;\n"
                                     "LegacyBootGroupOrder = HDD ODD USB_DISK USB_ODD PXE OTHERS;\n"
                                     "PlatformLang = zh-CN;(en-US;zh-CN;fr-FR)\n";
  AnswerScript Script(Data, Size, {SUBFUNCTION_GET_VARIABLE, SUBFUNCTION_SET_VARIABLE}, 5);
  kelsim::Machine M = kMachine;
  MemoryFile In(kSpecials), Out, Writes(kWrites);
  const std::vector<std::string> kRuns[] = {
      {"-r", "BootOrder", "UefiBootGroupOrder", "LegacyBootGroupOrder", "PlatformLang", "PlatformLangCodes"},
      {"-rf", In.path(), "-o", Out.path()},
      {"-w", "BootOrder:0001", "0000", "0003", "UefiBootGroupOrder:ODD", "HDD", "USB_DISK", "USB_ODD", "PXE", "OTHERS",
       "PlatformLang:fr-FR"},
      {"-wf", Writes.path()},
      {"-setdefault"},
  };
  for (int K = 0; K < 5; K++) {
    if (Script.Runs(K)) RunKelCfg(M, kRuns[K], {}, Script.Hook());
  }
  return 0;
}
