// SPDX-License-Identifier: MIT
// The `passwords` part of a machine file.
#ifndef KELSIM_MACHINE_PASSWORDS_H
#define KELSIM_MACHINE_PASSWORDS_H

#include "json_reader.h"
#include "machine.h"

namespace kelsim {

// A plain password is hashed here; nothing after this holds it.
bool ParsePasswords(JsonReader &R, const nlohmann::json &Doc, Machine &M);

} // namespace kelsim

#endif
