// SPDX-License-Identifier: MIT
// KelCfg's batch read, read back: the output file of `KelCfg -rf` for a
// request that names each setting once.
#ifndef KELCFG_APPLY_CURRENT_STATE_H
#define KELCFG_APPLY_CURRENT_STATE_H

#include <map>
#include <string>
#include <vector>

#include "setting.h"

namespace kelapply {

// "Name = 0;" for every setting: a batch read takes only the names.
std::string ReadRequestText(const std::vector<const Setting *> &Requested);

// Fills Out with one entry per requested name; a name the output does not
// have stays not found. Fails on output that is not what KelCfg writes.
bool ReadCurrentState(const std::string &Text, const std::vector<const Setting *> &Requested,
                      std::map<std::string, Current> &Out, std::string &Error);

} // namespace kelapply

#endif
