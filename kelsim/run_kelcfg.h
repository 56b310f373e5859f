// SPDX-License-Identifier: MIT
// The tool inside this process, against an emulated machine: what `kelsim
// run` and `kelsim try` share.
#ifndef KELSIM_RUN_KELCFG_H
#define KELSIM_RUN_KELCFG_H

#include <vector>

#include "emulator/session.h"

namespace kelsim {

// KelCfg with Args (without the program name) on the started session S;
// FailAlloc, when not 0, makes that buffer allocation fail. Answers the
// exit status, the low eight bits of the tool's status.
int RunKelCfg(Session &S, const std::vector<char *> &Args, unsigned long FailAlloc);

} // namespace kelsim

#endif
