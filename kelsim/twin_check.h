// SPDX-License-Identifier: MIT
// A twin against the limits of the tool it stands in for: a twin that
// KelCfg could not have printed its dump on would misbehave where the
// server did not, so it is refused before it is written.
#ifndef KELSIM_TWIN_CHECK_H
#define KELSIM_TWIN_CHECK_H

#include <string>

#include "emulator/machine.h"

namespace kelsim {

// False, with Problem naming the item or variable and what is wrong, when
// KelCfg could not have read or printed M's state as a dump shows it.
bool CheckTwin(const Machine &M, std::string &Problem);

} // namespace kelsim

#endif
