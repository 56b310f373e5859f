// SPDX-License-Identifier: MIT
// The `items` part of a machine file, read and written back.
#ifndef KELSIM_MACHINE_ITEMS_H
#define KELSIM_MACHINE_ITEMS_H

#include <initializer_list>
#include <string_view>

#include "json_reader.h"
#include "machine.h"

namespace kelsim {

// What an item of a machine file can hold, whichever way it is written.
constexpr size_t kMaxNameBytes = 63;
constexpr size_t kMaxRecordValues = 255;             // Count is one byte
constexpr size_t kMaxOptions = kMaxRecordValues - 1; // Count also holds the default

// The kinds an item names rather than gives as an opcode.
struct ItemKind {
  const char *name;
  uint8_t opcode;
};
extern const ItemKind kItemKinds[4];
// The name of an opcode's kind, or null for an opcode that has none.
const char *ItemKindName(uint8_t Opcode);

// One element of `items` at Path.
bool ParseItem(JsonReader &R, JsonValue J, const std::string &Path, Item &I);
// What of J the item keeps for saving, once it is read: Text is J as the file
// wrote it. An item as kelsim writes it keeps only which keys it had (its
// source is then a number), any other its whole source.
void KeepItemSource(JsonValue J, std::string_view Text, Item &I);
// An item written as kelsim writes it, read from S at once into I, and the
// keys it had (its source): false for any other text, which the caller reads
// again from its mark with ParseItem (machine_items_plain.cpp).
class JsonStream;
bool ReadPlainItem(JsonStream &S, Item &I, unsigned &Keys);
// The source KeepItemSource gives an item that kelsim wrote with these keys
// of its element ("name", "default", ...; "value" always), the kind as its
// name where it has one: for an item made in code as if read from its text.
void SetItemKeys(Item &I, std::initializer_list<std::string_view> Keys);
// The item as it was read, with its current value.
nlohmann::json ItemToJson(const Item &I);
// The same as one line of JSON text, appended to Out.
void PutItemText(const Item &I, std::string &Out);

} // namespace kelsim

#endif
