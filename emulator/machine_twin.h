// SPDX-License-Identifier: MIT
// The parts of a machine file that a twin of a real server carries:
// `importedFrom` (the sources it was made from) and `smbios` (the server's
// own structure table).
#ifndef KELSIM_MACHINE_TWIN_H
#define KELSIM_MACHINE_TWIN_H

#include "json_reader.h"
#include "machine.h"

namespace kelsim {

// The two parts' values, as the machine-file reader meets them.
bool ParseImportedFrom(JsonReader &R, JsonValue J, Machine &M);
bool ParseSmbios(JsonReader &R, JsonValue J, Machine &M);
// After every part is read: the structures agree with the firmware part.
bool CheckTwinParts(JsonReader &R, const Machine &M);
// Adds "importedFrom" and "smbios" to J where M has them.
void AddTwinParts(const Machine &M, nlohmann::json &J);

} // namespace kelsim

#endif
