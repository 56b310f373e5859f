// The options that `kelsim run` and `kelsim exec` share, up to "--".
#ifndef KELSIM_RUN_OPTIONS_H
#define KELSIM_RUN_OPTIONS_H

#include <string>
#include <vector>

namespace kelsim {

struct RunOptions {
  std::string machine;
  std::string trace;
  unsigned long failAlloc = 0;
  std::vector<char *> args; // everything after "--"
};

// Command names the command in messages ("run", "exec"); Usage is its usage
// line. --fail-alloc is accepted only when AllowFailAlloc. False with Error
// set when the command line is wrong.
bool ParseRunOptions(const char *Command, const char *Usage, bool AllowFailAlloc, int argc, char **argv,
                     RunOptions &O, std::string &Error);

} // namespace kelsim

#endif
