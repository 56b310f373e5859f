// SPDX-License-Identifier: MIT
// Reading a dump line by line, for the importer: where the reader is, what
// it has found so far, and the readers of the dump's kinds of lines.
#ifndef KELSIM_DUMP_READER_H
#define KELSIM_DUMP_READER_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "dump_import.h"
#include "emulator/machine_items.h"
#include "lines/found.h"
#include "lines/line_cursor.h"

namespace kelsim {

// The dump's text and the reader's place in it.
using DumpCursor = kellines::LineCursor;

// What the twin is made of, as the lines are read. Each item goes to the
// sink as soon as it is read, as the JSON text of its element; without a
// sink the items are only counted.
struct TwinParts {
  void AddItem() {
    itemCount++;
    if (onItem) onItem(item);
  }
  DumpItemSink onItem;
  size_t itemCount = 0;
  // The element being written, for AddItem.
  std::string item;
  nlohmann::json variables = nlohmann::json::array();
  // Lines that show or lack an item text, and lists that show or lack the
  // texts of their options: a firmware may have no such area at all.
  size_t itemTextsShown = 0, itemTextsMissing = 0;
  size_t optionTextsShown = 0, optionTextsMissing = 0;
};

// What a reader made of the line at the reader: not its kind (nothing
// consumed), its kind but wrong (the problem says how), or consumed.
using Took = kellines::Found;

// A setup item's lines. An item whose values cannot be read from its line
// may be a text-entry item as earlier versions of the tool print it, its
// head alone with the next line joined to it: then only the head is taken,
// the reader stays inside the line, and Problem says what was wrong with the
// line should the rest not read either.
Took ReadItemLines(DumpCursor &C, TwinParts &T, std::string &Problem);
// An ordered list's value line and its comment lines (dump_lists.cpp).
Took ReadOrderedList(DumpCursor &C, TwinParts &T, std::string &Problem);
// The boot order line with its description lines; a group order line; the
// language line, whole or in one of the two parts the tool prints when a
// variable cannot be read.
Took ReadBootOrderLines(DumpCursor &C, TwinParts &T, std::string &Problem);
Took ReadGroupOrderLine(DumpCursor &C, TwinParts &T, std::string &Problem);
Took ReadLanguageLine(DumpCursor &C, TwinParts &T, std::string &Problem);
// What the tool prints when a boot option of BootOrder cannot be read, and
// why the importer cannot take it.
bool IsBootOptionFailure(std::string_view Line);
extern const char kBootOptionFailure[];

// An item name a machine file can hold; Problem says why not.
bool CheckName(std::string_view Name, std::string &Problem);
// An item element's parts as the JSON library writes them: a string, a
// number (as a "0x" string where a double would round it), a key with the
// comma before it unless it is the first.
void PutJsonString(std::string_view Text, std::string &Out);
void PutJsonNumber(uint64_t Value, std::string &Out);
void PutJsonKey(const char *Key, std::string &Out);
// Text a machine file can hold: UTF-8 of the characters the firmware's
// strings can carry, no NUL.
bool IsFileText(std::string_view Text);

} // namespace kelsim

#endif
