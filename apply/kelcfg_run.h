// SPDX-License-Identifier: MIT
// KelCfg as a child process: an argument vector, never a shell; standard
// input from /dev/null, standard output and error captured together, in
// the order KelCfg wrote them; ended when it runs past its time.
#ifndef KELCFG_APPLY_KELCFG_RUN_H
#define KELCFG_APPLY_KELCFG_RUN_H

#include <string>
#include <vector>

namespace kelapply {

// Long enough for the run lock's 60-second wait and a large catalogue.
constexpr unsigned kDefaultTimeout = 300;

struct KelCfgRun {
  std::vector<std::string> shownArgs; // the arguments, private files by their names only
  int status = -1;                    // exit status, or 128 + signal number
  bool timedOut = false;              // ended by kelcfg-apply after the time limit
  std::string output;
};

// False when KelCfg could not be run, ran past Timeout seconds (it is then
// sent SIGTERM, and SIGKILL when that does not end it), or its output
// exceeds the bound; Run keeps whatever was captured.
bool RunKelCfg(const std::string &Program, unsigned Timeout, const std::vector<std::string> &Args,
               const std::vector<std::string> &ShownArgs, KelCfgRun &Run, std::string &Error);

} // namespace kelapply

#endif
