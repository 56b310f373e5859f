// SPDX-License-Identifier: MIT
// kelcfg-apply --show: the firmware's current state from one `KelCfg
// -dump`, for a person or, with --json, for scripts; with a FILE, only the
// settings it names.
#ifndef KELCFG_APPLY_SHOW_H
#define KELCFG_APPLY_SHOW_H

#include <string>

namespace kelapply {

// Path empty: no FILE. The exit status: 0, or 1 on a failure.
int ShowState(const std::string &KelCfg, unsigned Timeout, const std::string &Path, bool Json);

} // namespace kelapply

#endif
