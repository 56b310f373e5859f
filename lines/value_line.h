// SPDX-License-Identifier: MIT
// The value line KelCfg prints for a setup item that is not an ordered list
// (-r, -dump): "NAME = 0xVALUE; ( " and the allowed values, which are the
// options with or without their texts ("0x0 = Off 0x1 = On "), a range
// ("0x0 ~ 0xFF ") or nothing, then ")" and, when the item has one, a blank
// and its text. An item of a kind KelCfg shows no values for has the head
// alone, without even a line end. And the plain entry of a batch read's
// output: "NAME = 0xVALUE;KEPT".
#ifndef KEL_LINES_VALUE_LINE_H
#define KEL_LINES_VALUE_LINE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "found.h"

namespace kellines {

struct ValueHead {
  std::string_view name;
  uint64_t value = 0;
  size_t length = 0; // of the head, "( " included
};

// The head at the start of Line; No when Line holds no " = 0x".
Found ReadValueHead(std::string_view Line, ValueHead &Out, std::string &Problem);

struct OptionList {
  enum Form { Empty, Range, Values } form = Empty;
  uint64_t min = 0, max = 0;    // a range
  std::vector<uint64_t> values; // the options, as printed
  bool withTexts = false;       // then one text per value
  std::vector<std::string_view> texts;
  bool hasItemText = false;
  std::string_view itemText;
};

// What follows the head, to the line's end. An option's text runs to the
// first blank that the next option or the closing follows: a text that
// holds such a run itself reads back differently, though it prints the
// same line again; firmware texts do not.
bool ReadOptionList(std::string_view Rest, OptionList &Out, std::string &Problem);

struct PlainEntry {
  std::string_view name;
  uint64_t value = 0;
  std::string_view kept; // what the request's line held after its first ';'
};

// "NAME = 0xVALUE;KEPT", as the batch read writes an item that is not an
// ordered list.
bool ReadPlainEntry(std::string_view Line, PlainEntry &Out);

} // namespace kellines

#endif
