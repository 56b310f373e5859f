// kelsim run: the tool, inside this process, against the emulated machine.
#include <stdio.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "dispatcher.h"
#include "kelsim.h"
#include "pool.h"
#include "session.h"

namespace kelsim {

namespace {

struct RunOptions {
  std::string machine;
  std::string trace;
  unsigned long failAlloc = 0;
  std::vector<char *> args;
};

bool ParseCount(const char *Text, unsigned long &Out) {
  char *End = nullptr;
  errno = 0;
  Out = strtoul(Text, &End, 10);
  return Text[0] >= '1' && Text[0] <= '9' && *End == '\0' && errno == 0;
}

// Options up to "--", then the tool's arguments. False with Error set when
// the command line is wrong.
bool ParseRunOptions(int argc, char **argv, RunOptions &O, std::string &Error) {
  int I = 0;
  for (; I < argc && strcmp(argv[I], "--") != 0; I++) {
    const char *Option = argv[I];
    bool HasValue = I + 1 < argc;
    if (strcmp(Option, "--machine") == 0 && HasValue) {
      O.machine = argv[++I];
    } else if (strcmp(Option, "--trace") == 0 && HasValue) {
      O.trace = argv[++I];
    } else if (strcmp(Option, "--fail-alloc") == 0 && HasValue) {
      if (!ParseCount(argv[++I], O.failAlloc)) {
        Error = std::string("--fail-alloc takes a whole number from 1, not '") + argv[I] + "'";
        return false;
      }
    } else {
      Error = std::string("run: unknown or incomplete option '") + Option +
              "'; usage: kelsim run [--machine MACHINE] [--trace FILE] [--fail-alloc N] -- [KelCfg arguments...]";
      return false;
    }
  }
  if (I == argc) {
    Error = "run: '--' must come before the KelCfg arguments";
    return false;
  }
  for (I++; I < argc; I++) O.args.push_back(argv[I]);
  return true;
}

} // namespace

int CmdRun(int argc, char **argv) {
  RunOptions O;
  std::string Error;
  if (!ParseRunOptions(argc, argv, O, Error)) return KelsimError(Error);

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
