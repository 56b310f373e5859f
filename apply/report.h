// SPDX-License-Identifier: MIT
// What kelcfg-apply tells its caller: text for people (changes on standard
// output, problems on standard error), or one JSON object for scripts.
#ifndef KELCFG_APPLY_REPORT_H
#define KELCFG_APPLY_REPORT_H

#include <string>
#include <vector>

#include "kelcfg_run.h"
#include "plan.h"

namespace kelapply {

struct Report {
  std::string path; // the desired-state file, as named on the command line
  bool check = false, strict = false, diff = false, json = false;
  bool changed = false;
  Plan plan;
  std::vector<KelCfgRun> runs;
  // The failure, if any: its lines, then KelCfg's output where it is KelCfg's.
  std::vector<std::string> error;
  std::string kelcfgOutput;
  std::string hint; // a last line after KelCfg's output: what to try instead
};

// The problems as lines, the names not found first: "FILE:LINE: Name: not found".
std::vector<std::string> ProblemLines(const Report &R);
void PrintReport(const Report &R);

} // namespace kelapply

#endif
