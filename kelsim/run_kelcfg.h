// SPDX-License-Identifier: MIT
// The tool inside this process, against an emulated machine: what `kelsim
// run` and `kelsim try` share.
#ifndef KELSIM_RUN_KELCFG_H
#define KELSIM_RUN_KELCFG_H

#include <vector>

#include "emulator/session.h"

namespace kelsim {

// KelCfg with Args (without the program name) on the started session S, as
// a fresh process of the tool would run: the one way to run the tool inside
// this process. FailAlloc, when not 0, makes that buffer allocation fail;
// Allocations, when given, receives how many buffers the run asked for.
// Answers the exit status, the low eight bits of the tool's status.
int RunKelCfg(Session &S, const std::vector<char *> &Args, unsigned long FailAlloc,
              unsigned long *Allocations = nullptr);

} // namespace kelsim

#endif
