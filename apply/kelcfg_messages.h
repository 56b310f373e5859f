// SPDX-License-Identifier: MIT
// The few lines of KelCfg's output that decide kelcfg-apply's next step: a
// variable the firmware does not have, a run that sent nothing, a machine
// without the firmware's service.
#ifndef KELCFG_APPLY_KELCFG_MESSAGES_H
#define KELCFG_APPLY_KELCFG_MESSAGES_H

#include <set>
#include <string>
#include <vector>

namespace kelapply {

// A failed batch read whose only failures are variables the firmware does
// not have, among Specials: those names in Absent. False when the output
// holds any other failure (a refused read among them).
bool OnlyAbsentVariables(const std::string &Output, const std::vector<std::string> &Items,
                         const std::vector<std::string> &Specials, std::set<std::string> &Absent);
// KelCfg waited for the run lock in vain and says it sent nothing.
bool SentNothing(int Status, const std::string &Output);
// KelCfg found no tool table: the machine has no firmware service for it.
bool NoFirmwareService(int Status, const std::string &Output);

} // namespace kelapply

#endif
