// SPDX-License-Identifier: MIT
// The firmware's current state as `kelcfg-apply --show` reports it: read
// from what `KelCfg -dump` printed (dump_state.cpp), completed with the
// boot order entries KelCfg does not print (kept_entries.cpp), and printed
// as a table or as JSON (show.cpp).
#ifndef KELCFG_APPLY_SHOW_STATE_H
#define KELCFG_APPLY_SHOW_STATE_H

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "setting.h"

namespace kelapply {

struct ShownOption {
  uint64_t value = 0;
  std::optional<std::string> text;
};

struct ShownSetting {
  std::string name;
  const char *kind = "other";  // oneof, checkbox, numeric, orderedlist or other
  std::vector<uint64_t> value; // one number; an ordered list's elements
  bool hasOptions = false;
  std::vector<ShownOption> options;
  bool hasRange = false;
  uint64_t min = 0, max = 0;
  std::optional<std::string> text;
};

struct ShownLanguage {
  std::optional<std::string> value;
  std::optional<std::vector<std::string>> offered;
};

struct ShownState {
  std::vector<ShownSetting> settings;
  std::optional<BootEntries> bootOrder;
  std::optional<std::vector<std::string>> uefiGroups, legacyGroups;
  std::optional<ShownLanguage> language;
  // KelCfg printed that a boot option BootOrder names cannot be read, and
  // no boot order; the dump then ends with a failure status.
  bool bootOptionFailed = false;
};

// Which of the special parts a report shows.
struct ShownParts {
  bool bootOrder = true, uefiGroups = true, legacyGroups = true, language = true;
};

// The state as a table for a person, on standard output (show_text.cpp).
void PrintStateText(const ShownState &S, const ShownParts &Parts);

// Fails, saying where, on output that is not what KelCfg -dump prints.
bool ReadDumpState(const std::string &Output, ShownState &Out, std::string &Error);

} // namespace kelapply

#endif
