// SPDX-License-Identifier: MIT
// The `passwords` part of a machine file.
#ifndef KELSIM_MACHINE_PASSWORDS_H
#define KELSIM_MACHINE_PASSWORDS_H

#include "json_reader.h"
#include "machine.h"

namespace kelsim {

// A plain password is hashed here; nothing after this holds it.
// Part is the value of `passwords`.
bool ParsePasswords(JsonReader &R, JsonValue Part, Machine &M);

} // namespace kelsim

#endif
