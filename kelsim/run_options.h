// SPDX-License-Identifier: MIT
// The options that `kelsim run`, `kelsim exec` and `kelsim try` share, up to
// "--".
#ifndef KELSIM_RUN_OPTIONS_H
#define KELSIM_RUN_OPTIONS_H

#include <string>
#include <vector>

#include "commands.h"

namespace kelsim {

struct RunOptions {
  std::string machine;
  std::string trace;
  unsigned long failAlloc = 0;
  bool json = false;
  bool strict = false;
  std::vector<char *> args; // everything after "--"
};

// What a command takes besides --machine.
enum RunOptionSet : unsigned {
  kTakesTrace = 1,
  kTakesFailAlloc = 2,
  kTakesJson = 4,
  kRunsProgram = 8, // "--" is followed by a program rather than KelCfg's arguments
  kTakesStrict = 16,
};

// Answers kGoOn, or the exit status after the help or the error.
int ReadRunOptions(const Command &C, unsigned Takes, int argc, char **argv, RunOptions &O);

} // namespace kelsim

#endif
