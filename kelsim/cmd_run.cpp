// SPDX-License-Identifier: MIT
// kelsim run: the tool, inside this process, against the emulated machine.
#include "commands.h"
#include "machine_lock.h"
#include "run_kelcfg.h"
#include "run_options.h"

namespace kelsim {

int CmdRun(const Command &Self, int argc, char **argv) {
  RunOptions O;
  if (int Status = ReadRunOptions(Self, kTakesTrace | kTakesFailAlloc, argc, argv, O); Status != kGoOn) return Status;

  std::string Error;
  MachineLock Lock;
  if (!Lock.Open(O.machine, Error)) return KelsimError(Error);
  Session S;
  if (!S.Start(Lock.machine(), O.trace, Error)) return KelsimError(Error);
  int Status = RunKelCfg(S, O.args, O.failAlloc);
  S.Finish();

  if (S.Modified() && !Lock.Save(Error)) return KelsimError(Error);
  return Status;
}

} // namespace kelsim
