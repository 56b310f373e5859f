// SPDX-License-Identifier: MIT
// The `items` part of a machine file, read and written back.
#ifndef KELSIM_MACHINE_ITEMS_H
#define KELSIM_MACHINE_ITEMS_H

#include "json_reader.h"
#include "machine.h"

namespace kelsim {

// What an item of a machine file can hold, whichever way it is written.
constexpr size_t kMaxNameBytes = 63;
constexpr size_t kMaxRecordValues = 255;             // Count is one byte
constexpr size_t kMaxOptions = kMaxRecordValues - 1; // Count also holds the default

// Movable, when not null, is Doc itself, which the items' sources may be
// moved out of once they are read.
bool ParseItems(JsonReader &R, const nlohmann::json &Doc, nlohmann::json *Movable, Machine &M);
// The item as it was read, with its current value.
nlohmann::json ItemToJson(const Item &I);

} // namespace kelsim

#endif
