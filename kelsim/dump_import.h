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

namespace kelsim {

struct DumpProblem {
  size_t line; // from 1
  std::string problem;
};

// The machine document of the twin that Dump describes. DumpName is kept in
// it (importedFrom). Every line that cannot be taken is in Problems, in line
// order; the document is meant for use only when there are none.
bool ImportDump(std::string_view Dump, const std::string &DumpName, nlohmann::json &Doc,
                std::vector<DumpProblem> &Problems);
// The same with each element of the twin's items given to EachItem as soon
// as its lines are read, in their order, and Doc's items left empty: a large
// catalogue then never stands as one tree. Each element is given as its
// JSON text, keys in byte order as kelsim writes an item, and also holds its
// value, the one the document leaves to the reader (the default, or the
// order the options are listed in).
typedef std::function<void(std::string_view)> DumpItemSink;
bool ImportDump(std::string_view Dump, const std::string &DumpName, nlohmann::json &Doc,
                std::vector<DumpProblem> &Problems, const DumpItemSink &EachItem);

} // namespace kelsim

#endif
