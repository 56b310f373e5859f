// SPDX-License-Identifier: MIT
// kelsim import's reader of a dump, and through it the reader of KelCfg's
// printed lines (lines/) that kelcfg-apply shares. The input is what
// `KelCfg -dump` printed on some server, or anything else: every line is
// taken or reported, never read past its end.
#include <stddef.h>
#include <stdint.h>

#include <string_view>

#include "kelsim/dump_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  nlohmann::json Doc;
  std::vector<kelsim::DumpProblem> Problems;
  kelsim::ImportDump(std::string_view((const char *)Data, Size), "fuzz.dump", Doc, Problems);
  return 0;
}
