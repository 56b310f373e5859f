// SPDX-License-Identifier: MIT
// kelsim import: a machine, a server's twin, from what `KelCfg -dump`
// printed on that server (dump_import.cpp; dump_items.cpp, dump_lists.cpp
// and dump_variables.cpp take the lines, which the reader in lines/ reads
// as kelcfg-apply does).
#ifndef KELSIM_DUMP_IMPORT_H
#define KELSIM_DUMP_IMPORT_H

#include <stddef.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "dump_cursor.h"
#include "emulator/machine.h"

namespace kelsim {

struct DumpProblem {
  size_t line; // from 1
  std::string problem;
};

// The machine document of the twin that Dump describes, without its items,
// which go to EachItem as soon as their lines are read, in their order, each
// typed as the machine file's reader makes the element kelsim writes for it
// (PutItemText), its source included: a large catalogue never stands as one
// tree, nor as text. DumpName is kept in the document (importedFrom). Every
// line that cannot be taken is in Problems, in line order; the document is
// meant for use only when there are none and Dump was read to its end. Dump
// keeps its lines from the first that StartsVariableLines on.
typedef std::function<void(Item &&)> DumpItemSink;
bool ImportDump(DumpText &Dump, const std::string &DumpName, nlohmann::json &Doc, std::vector<DumpProblem> &Problems,
                const DumpItemSink &EachItem);
// The same of a text in memory, with the items in the document, each as
// its element without its value (the one the document leaves to the reader:
// the default, or the order the options are listed in).
bool ImportDump(std::string_view Dump, const std::string &DumpName, nlohmann::json &Doc,
                std::vector<DumpProblem> &Problems);

// A line from which on a dump shows variables (the boot order, a group
// order, the language), not setup items.
bool StartsVariableLines(std::string_view Line);

} // namespace kelsim

#endif
