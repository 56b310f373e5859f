// kelsim run: the tool, inside this process, against the emulated machine.
#include <stdio.h>

#include <vector>

#include "dispatcher.h"
#include "commands.h"
#include "machine_lock.h"
#include "pool.h"
#include "run_options.h"
#include "session.h"

namespace kelsim {

int CmdRun(const Command &Self, int argc, char **argv) {
  RunOptions O;
  if (int Status = ReadRunOptions(Self, true, argc, argv, O); Status != kGoOn) return Status;

  std::string Error;
  MachineLock Lock;
  if (!Lock.Open(O.machine, Error)) return KelsimError(Error);
  Session S;
  if (!S.Start(Lock.machine(), O.trace, Error)) return KelsimError(Error);

  std::vector<char *> Argv;
  static char Program[] = "KelCfg";
  Argv.push_back(Program);
  Argv.insert(Argv.end(), O.args.begin(), O.args.end());
  Argv.push_back(nullptr);

  fflush(stdout);
  gSession = &S;
  PoolFailAllocation(O.failAlloc);
  int Status = KelCfgMain((int)Argv.size() - 1, Argv.data());
  PoolFailAllocation(0);
  gSession = nullptr;
  fflush(stdout);
  S.Finish();

  if (S.Modified() && !Lock.Save(Error)) return KelsimError(Error);
  return Status & 0xFF;
}

} // namespace kelsim
