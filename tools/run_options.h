// The options that `kelsim run` and `kelsim exec` share, up to "--".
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
  std::vector<char *> args; // everything after "--"
};

// --fail-alloc is accepted only when AllowFailAlloc. Answers kGoOn, or the
// exit status after the help or the error.
int ReadRunOptions(const Command &C, bool AllowFailAlloc, int argc, char **argv, RunOptions &O);

} // namespace kelsim

#endif
