// SPDX-License-Identifier: MIT
// KelCfg as a child process: an argument vector, never a shell; standard
// input from /dev/null, standard output and error captured together, in
// the order KelCfg wrote them.
#ifndef KELCFG_APPLY_KELCFG_RUN_H
#define KELCFG_APPLY_KELCFG_RUN_H

#include <string>
#include <vector>

namespace kelapply {

struct KelCfgRun {
  std::vector<std::string> shownArgs; // the arguments, private files by their names only
  int status = -1;                    // exit status, or 128 + signal number
  std::string output;
};

// False when KelCfg could not be run or its output exceeds the bound; Run
// keeps whatever was captured.
bool RunKelCfg(const std::string &Program, const std::vector<std::string> &Args,
               const std::vector<std::string> &ShownArgs, KelCfgRun &Run, std::string &Error);

} // namespace kelapply

#endif
