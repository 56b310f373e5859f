// SPDX-License-Identifier: MIT
// Reading machine files. Errors name the file, the JSON path and the
// problem, in one line, and kelsim exits with 125 after printing them.
#ifndef KELSIM_MACHINE_FILE_H
#define KELSIM_MACHINE_FILE_H

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "json_reader.h"
#include "machine.h"

namespace kelsim {

// The file is read a part at a time: no tree of the whole document is built.
bool LoadMachineFile(const std::string &Path, Machine &Out, std::string &Error);
// Each item as it is read, in the file's order, given to EachItem and not
// kept in Out: for a reader that needs one item at a time. Such items do not
// keep what saving them needs. An item past a problem is not given, and a
// file that gives `items` twice is refused: the items of the first mention
// are given already, where the last mention would count.
typedef std::function<void(Item &&)> ItemSink;
bool LoadMachineFile(const std::string &Path, Machine &Out, std::string &Error, const ItemSink &EachItem);
// Origin names the document in errors.
bool ParseMachine(const nlohmann::json &Doc, const std::string &Origin, Machine &Out, std::string &Error);
// ParseMachine on a document the caller gives up, which is freed before the
// machine is built.
bool ParseOwnedMachine(nlohmann::json &Doc, const std::string &Origin, Machine &Out, std::string &Error);
// Element Index of a document's `items`, as ParseMachine reads it from its
// Text: for a maker of items that need not gather a whole document. Tree is
// room for the element that the next call reuses.
bool ParseItemElement(std::string_view Text, size_t Index, const std::string &Origin, JsonDoc &Tree, Item &Out,
                      std::string &Error);

} // namespace kelsim

#endif
