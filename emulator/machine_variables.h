// SPDX-License-Identifier: MIT
// The `variables` part of a machine file, read and written back.
#ifndef KELSIM_MACHINE_VARIABLES_H
#define KELSIM_MACHINE_VARIABLES_H

#include "json_reader.h"
#include "machine.h"

namespace kelsim {

// One element of `variables` at Path, added to M.variables.
bool ParseVariable(JsonReader &R, JsonValue J, const std::string &Path, Machine &M);
// The variable in the form that says its data most plainly.
nlohmann::json VariableToJson(const Variable &V);

} // namespace kelsim

#endif
