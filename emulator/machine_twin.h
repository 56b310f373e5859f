// SPDX-License-Identifier: MIT
// The parts of a machine file that a twin of a real server carries:
// `importedFrom` (the sources it was made from) and `smbios` (the server's
// own structure table).
#ifndef KELSIM_MACHINE_TWIN_H
#define KELSIM_MACHINE_TWIN_H

#include "json_reader.h"
#include "machine.h"

namespace kelsim {

// Read after the firmware part, which the structures are checked against.
bool ParseTwinParts(JsonReader &R, const nlohmann::json &Doc, Machine &M);
// Adds "importedFrom" and "smbios" to J where M has them.
void AddTwinParts(const Machine &M, nlohmann::json &J);

} // namespace kelsim

#endif
