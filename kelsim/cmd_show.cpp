// SPDX-License-Identifier: MIT
// kelsim show: the firmware state of a machine, for a person or, with
// --json, for scripts.
#include "command_line.h"
#include "commands.h"
#include "machine_diff.h"
#include "machine_lock.h"
#include "show.h"

namespace kelsim {

int CmdShow(const Command &Self, int argc, char **argv) {
  enum { kMachine = 1000, kJson };
  std::string Path;
  bool Json = false;
  ArgumentReader Args(argc, argv, {{"machine", true, kMachine}, {"json", false, kJson}});
  for (ArgumentReader::Kind K; (K = Args.Next()) != ArgumentReader::End;) {
    if (K == ArgumentReader::Help) return CommandHelp(Self);
    if (K != ArgumentReader::Option) return RefuseArgument(Self, Args.text(), "argument");
    if (Args.id() == kJson)
      Json = true;
    else
      Path = Args.value();
  }
  MachineLock L;
  std::string Error;
  if (!L.Open(Path, Error)) return KelsimError(Error);
  if (Json) return PrintOutput(Self, JsonLine(ShowMachineJson(L.machine())), 0);
  return PrintOutput(Self, ShowMachine(L.machine()), 0);
}

} // namespace kelsim
