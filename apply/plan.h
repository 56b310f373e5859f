// SPDX-License-Identifier: MIT
// From the desired settings and the firmware's current state to the list of
// changes, the names the firmware lacks, and the lines for `KelCfg -wf`.
#ifndef KELCFG_APPLY_PLAN_H
#define KELCFG_APPLY_PLAN_H

#include <map>
#include <string>
#include <vector>

#include "allowed_values.h"
#include "setting.h"

namespace kelapply {

// Catalogue names have at most 63 characters; a longer one is never sent.
constexpr size_t kNameLimit = 63;

struct Plan {
  std::vector<Change> changes;
  std::vector<Problem> unknown;
  std::vector<Problem> refused;
};

// Errors are file errors found only now that the kinds are known, such as
// a list of values for an item that takes one.
bool ComparePlan(const std::string &Path, const std::vector<Setting> &Settings,
                 const std::map<std::string, Current> &Now, Plan &P, std::vector<std::string> &Errors);
// The plain items among the changes: their allowed values come from `KelCfg -r`.
std::vector<std::string> ItemsToCheck(const Plan &P);
// Moves every change the firmware's validation would refuse to P.refused.
// Plain items are judged only with Items, their allowed values; without,
// `KelCfg -wf` judges them itself and RefuseWritten takes its word.
void RefuseInvalid(Plan &P, const std::map<std::string, Current> &Now, const std::map<std::string, Allowed> *Items);
// Moves every plain item that `KelCfg -wf` refused, by its output, to P.refused.
void RefuseWritten(Plan &P, const std::string &WriteOutput);
// The changes as a configuration file, setup items before the special lines.
std::string WriteFileText(const std::vector<Change> &Changes);
// "Name: asked X, read back Y" for every change the firmware does not hold.
std::vector<std::string> Mismatches(const std::vector<Change> &Changes, const std::map<std::string, Current> &Back);

} // namespace kelapply

#endif
