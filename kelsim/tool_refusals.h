// SPDX-License-Identifier: MIT
// What KelCfg refused and which names it did not find, read from its output
// lines, for `kelsim try --json` and `--strict`.
#ifndef KELSIM_TOOL_REFUSALS_H
#define KELSIM_TOOL_REFUSALS_H

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelsim {

struct Refusal {
  std::string name; // "" when the line names nothing
  std::string line;
};

struct ToolRefusals {
  std::vector<Refusal> refused;
  std::vector<std::string> notFound;
  bool any() const { return !refused.empty() || !notFound.empty(); }
};

// Output is everything the tool printed in one run.
ToolRefusals ReadRefusals(std::string_view Output);
// {"refused": [{"name": ..., "line": ...}], "notFound": [...]}, as try
// adds them to its report.
void AddRefusalsJson(const ToolRefusals &R, nlohmann::ordered_json &Report);
// The lines try prints after its change list; "" when there is nothing.
std::string RefusalsText(const ToolRefusals &R);

} // namespace kelsim

#endif
