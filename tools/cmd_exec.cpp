// kelsim exec: an unmodified KelCfg binary, under ptrace, against the
// emulated machine.
#include <vector>

#include "exec_tracer.h"
#include "kelsim.h"
#include "run_options.h"
#include "session.h"

namespace kelsim {

int CmdExec(int argc, char **argv) {
  static const char Usage[] = "kelsim exec [--machine MACHINE] [--trace FILE] -- PROGRAM [arguments...]";
  RunOptions O;
  std::string Error;
  if (!ParseRunOptions("exec", Usage, false, argc, argv, O, Error)) return KelsimError(Error);
  if (O.args.empty()) return KelsimError(std::string("exec: PROGRAM is missing after '--'; usage: ") + Usage);

  MachineLock Lock;
  if (!Lock.Open(O.machine, Error)) return KelsimError(Error);
  Session S;
  if (!S.Start(Lock.machine(), O.trace, Error)) return KelsimError(Error);

  std::vector<char *> Argv(O.args);
  Argv.push_back(nullptr);
  int Status = 0;
  bool Ran = TraceProgram(S, Argv, Status, Error);
  S.Finish();
  if (!Ran) return KelsimError(Error);

  if (S.Modified() && !Lock.Save(Error)) return KelsimError(Error);
  return Status;
}

} // namespace kelsim
