// SPDX-License-Identifier: MIT
// An ordered list as KelCfg prints it (-r, -dump, the batch read): the value
// line "NAME = 02 01 03;TEXT", the elements bare upper-case hexadecimal
// zero-filled to the item's width, then, when the firmware has option
// texts, one comment line ";NAME02 = TEXT;" per element.
#ifndef KEL_LINES_ORDERED_LIST_H
#define KEL_LINES_ORDERED_LIST_H

#include <stddef.h>
#include <stdint.h>

#include <string_view>
#include <vector>

#include "found.h"

namespace kellines {

struct ListLine {
  std::string_view name;
  std::vector<std::string_view> digits; // each element as printed
  std::vector<uint64_t> elements;
  std::string_view text; // the item's text; empty when it has none
  // Whether every element has as many digits as the first: KelCfg prints
  // more only for an element wider than the item's width.
  bool uniform = true;
  size_t width = 1; // bytes: the fewest digits of an element, halved
};

// The value line; false when Line is not one. A name may hold " =": the
// first " =" that elements and ';' follow ends it.
bool ReadListLine(std::string_view Line, ListLine &Out);
// The comment line of element Digits of list Name and its text: No when
// Line does not begin ";NAMEDIGITS = ", Bad when no text and ';' follow.
Found ReadListComment(std::string_view Line, std::string_view Name, std::string_view Digits, std::string_view &Text);

} // namespace kellines

#endif
