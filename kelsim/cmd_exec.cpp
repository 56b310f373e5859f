// SPDX-License-Identifier: MIT
// kelsim exec: an unmodified KelCfg binary, under ptrace, against the
// emulated machine.
#include <vector>

#include "exec_tracer.h"
#include "commands.h"
#include "machine_lock.h"
#include "run_options.h"
#include "emulator/firmware_files.h"
#include "emulator/session.h"

namespace kelsim {

int CmdExec(const Command &Self, int argc, char **argv) {
  RunOptions O;
  if (int Status = ReadRunOptions(Self, kTakesTrace | kRunsProgram, argc, argv, O); Status != kGoOn) return Status;
  if (O.args.empty()) return KelsimError(Misuse(Self, "PROGRAM is missing after '--'"));

  std::string Error;
  MachineLock Lock;
  if (!Lock.Open(O.machine, Error)) return KelsimError(Error);
  Session S;
  if (!S.Start(Lock.machine(), O.trace, Error)) return KelsimError(Error);

  FirmwareFiles Files(S);
  if (!Files.Start(Error)) return KelsimError(Error);

  std::vector<char *> Argv(O.args);
  Argv.push_back(nullptr);
  int Status = 0;
  bool Ran = TraceProgram(S, Files, Argv, Status, Error);
  Files.Remove();
  S.Finish();
  if (!Ran) return KelsimError(Error);

  if (S.Modified() && !Lock.Save(Error)) return KelsimError(Error);
  return Status;
}

} // namespace kelsim
