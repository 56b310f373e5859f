// SPDX-License-Identifier: MIT
// What differs between two states of a machine, as the list of changes that
// `kelsim try` and `kelsim diff` print: the setup items and the firmware
// passwords and lock here (machine_diff.cpp), the variables in
// machine_diff_variables.cpp. A password appears only as set or not.
#ifndef KELSIM_MACHINE_DIFF_H
#define KELSIM_MACHINE_DIFF_H

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator/machine.h"

namespace kelsim {

struct Change {
  const char *kind; // "item", "variable", "password" or "flash"
  std::string name;
  std::string before, after;                    // for people
  nlohmann::ordered_json beforeJson, afterJson; // for scripts; null where there is none
  std::string note;                             // what else changed, or empty
};

// In a fixed order: the items in Before's catalogue order (then those only
// After has), BootOrder, the boot options by name, the group orders, the
// languages, the other variables, the passwords, the flash lock.
std::vector<Change> MachineChanges(const Machine &Before, const Machine &After);
void AddVariableChanges(const Machine &Before, const Machine &After, std::vector<Change> &Out);

// "HEADING:" and one indented line "NAME: BEFORE -> AFTER" per change, or
// "HEADING: none".
std::string ChangesText(const std::vector<Change> &Changes, const std::string &Heading);
// [{"kind", "name", "before", "after"[, "note"]}, ...]
nlohmann::ordered_json ChangesJson(const std::vector<Change> &Changes);
// A JSON report on one line; text that is not UTF-8 (a firmware's bytes) is
// replaced rather than refused.
std::string JsonLine(const nlohmann::ordered_json &Report);

} // namespace kelsim

#endif
