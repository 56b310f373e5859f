// SPDX-License-Identifier: MIT
// The allowed values of setup items, from the value lines that `KelCfg -r`
// prints: "Name = 0x1; ( 0x0 = Off 0x1 = On ) Text" or "( 0x0 ~ 0xFF ) Text".
#ifndef KELCFG_APPLY_ALLOWED_VALUES_H
#define KELCFG_APPLY_ALLOWED_VALUES_H

#include <stdint.h>

#include <string>
#include <vector>

namespace kelapply {

struct Allowed {
  enum Form { Nothing, Range, Values } form = Nothing; // Nothing: KelCfg takes no value for the item
  uint64_t min = 0, max = 0;
  std::vector<uint64_t> values;
};

// One entry per name, in the order the names were passed to `KelCfg -r`.
bool ReadAllowedValues(const std::string &Output, const std::vector<std::string> &Names, std::vector<Allowed> &Out,
                       std::string &Error);
// A refusal that KelCfg's validation prints for Name in a write: "Set Name =
// 0x41 failed;The value should be optional:( 0x0 ~ 0x40 ) Text"; false for
// any other line.
bool ReadRefusal(const std::string &Line, const std::string &Name, Allowed &A);
bool Allows(const Allowed &A, uint64_t V);
std::string AllowedText(const Allowed &A);

} // namespace kelapply

#endif
