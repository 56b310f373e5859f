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

#include "dump_cursor.h"
#include "dump_import.h"
#include "emulator/machine.h"
#include "lines/found.h"

namespace kelsim {

// What the twin is made of, as the lines are read. Each item goes to the
// sink as soon as it is read, typed as the machine file's reader would make
// it of the element kelsim would write for it; without a sink the items are
// only counted.
struct TwinParts {
  void AddItem(Item &&I) {
    itemCount++;
    if (onItem) onItem(std::move(I));
  }
  DumpItemSink onItem;
  size_t itemCount = 0;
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
// The data type of an item of Width bytes (1, 2, 4 or 8).
uint8_t DataTypeOf(size_t Width);

} // namespace kelsim

#endif
