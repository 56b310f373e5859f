// SPDX-License-Identifier: MIT
// kelcfg-apply's command line, read with getopt_long: long options written
// in full (--name VALUE or --name=VALUE), so that an option added later
// cannot change what an old command line means.
#ifndef KELCFG_APPLY_OPTIONS_H
#define KELCFG_APPLY_OPTIONS_H

#include <string>
#include <vector>

namespace kelapply {

struct Options {
  bool check = false, diff = false, json = false, strict = false, detailedExitCode = false, show = false;
  std::string kelcfg; // the KelCfg to run
  unsigned timeout = 0;
  std::string path;              // the desired-state file
  std::vector<std::string> args; // the arguments after the program's name, for messages
};

extern const char kUsage[];

// 0 to go on; -1 when help or the version was printed; else the status to
// end with, the message printed.
int ParseOptions(int argc, char **argv, Options &O);

} // namespace kelapply

#endif
