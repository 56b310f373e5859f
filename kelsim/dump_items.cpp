// SPDX-License-Identifier: MIT
// The setup item lines of a dump, read back into items: here a value line
// with its allowed values and text; an ordered list's lines in
// dump_lists.cpp. What a line does not show (the default, the width beyond
// what its values need) is taken from what it shows: the current value and
// the smallest width.
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "KelSmiFlashInfo.h"
#include "dump_reader.h"
#include "emulator/machine_codec.h"
#include "emulator/machine_items.h"
#include "lines/value_line.h"

namespace kelsim {

namespace {

constexpr int kTextEntryOpcode = 0x1C;

int WidthFor(uint64_t Largest) {
  if (Largest <= 0xFF) return 1;
  if (Largest <= 0xFFFF) return 2;
  return Largest <= 0xFFFFFFFF ? 4 : 8;
}

using kellines::OptionList;

bool CheckValueList(const OptionList &List, std::string &Problem) {
  // A range's item text too is kept in the machine file, which holds text.
  if (List.form != OptionList::Values) {
    if (IsUcs2Text(List.itemText)) return true;
    Problem = "the item text is not UTF-8 text";
    return false;
  }
  if (List.values.size() > kMaxOptions) {
    Problem = "an item has at most 254 options";
    return false;
  }
  for (size_t K = 1; K < List.values.size(); K++) {
    if (List.values[K] == List.values[K - 1]) {
      Problem = "the value " + HexNumber(List.values[K]) + " follows itself, which the tool shows once";
      return false;
    }
  }
  for (std::string_view Text : List.texts) {
    if (!IsUcs2Text(Text)) {
      Problem = "an option text is not UTF-8 text";
      return false;
    }
  }
  if (!IsUcs2Text(List.itemText)) {
    Problem = "the item text is not UTF-8 text";
    return false;
  }
  return true;
}

// An item of a kind the tool shows no values for, such as a text entry:
// its raw record holds the value as its default.
Item TextEntryItem(std::string_view Name, uint64_t Value, std::string_view Text) {
  Item I;
  I.name = Name;
  I.text = Text;
  I.opcode = kTextEntryOpcode;
  I.dataType = DataTypeOf(WidthFor(Value));
  I.values.assign(1, Value);
  I.value.assign(1, Value);
  SetItemKeys(I, {"default", "kind", "name", "text", "width"});
  return I;
}

Item ListedItem(std::string_view Name, uint64_t Value, const OptionList &List) {
  if (List.form == OptionList::Empty) return TextEntryItem(Name, Value, List.itemText);
  uint64_t Largest = Value > List.max ? Value : List.max;
  for (uint64_t V : List.values) Largest = V > Largest ? V : Largest;
  bool Range = List.form == OptionList::Range;
  Item I;
  I.name = Name;
  I.text = List.itemText;
  I.opcode = Range ? OPTION_OPCODE_NUMERIC : List.withTexts ? OPTION_OPCODE_ONE_OF : OPTION_OPCODE_CHECKBOX;
  I.dataType = DataTypeOf(WidthFor(Largest));
  I.value.assign(1, Value);
  if (Range) {
    I.values = {Value, List.min, List.max};
    SetItemKeys(I, {"default", "kind", "max", "min", "name", "text", "width"});
    return I;
  }
  I.values.reserve(List.values.size() + 1);
  I.values.push_back(Value);
  I.values.insert(I.values.end(), List.values.begin(), List.values.end());
  if (List.withTexts) I.optionStrings.assign(List.texts.begin(), List.texts.end());
  SetItemKeys(I, {"default", "kind", "name", "options", "text", "width"});
  return I;
}

// "NAME = 0xVALUE; ( " and what follows it.
Took ReadValueLine(DumpCursor &C, TwinParts &T, std::string &Problem) {
  std::string_view L = C.Line();
  kellines::ValueHead Head;
  Took Read = kellines::ReadValueHead(L, Head, Problem);
  if (Read != Took::Yes) return Read;
  std::string_view Name = Head.name;
  uint64_t Value = Head.value;
  if (!CheckName(Name, Problem)) return Took::Bad;
  std::string_view Rest = L.substr(Head.length);
  OptionList List;
  bool Listed = kellines::ReadOptionList(Rest, List, Problem) && CheckValueList(List, Problem);
  if (!Listed && !Rest.empty()) {
    // The head alone, as a text entry, with the next line joined to it.
    T.AddItem(TextEntryItem(Name, Value, ""));
    C.Skip(Head.length);
    return Took::Yes;
  }
  if (Listed) {
    (List.hasItemText ? T.itemTextsShown : T.itemTextsMissing)++;
    if (List.withTexts) T.optionTextsShown++;
  }
  Problem.clear();
  T.AddItem(Listed ? ListedItem(Name, Value, List) : TextEntryItem(Name, Value, ""));
  C.NextLine();
  return Took::Yes;
}

} // namespace

uint8_t DataTypeOf(size_t Width) {
  uint8_t Type = 0;
  while (Type < 3 && (1u << Type) < Width) Type++;
  return Type;
}

bool CheckName(std::string_view Name, std::string &Problem) {
  if (Name.size() > kMaxNameBytes)
    Problem = "the item name is longer than 63 bytes";
  else if (!IsUcs2Text(Name))
    Problem = "the item name is not UTF-8 text";
  else
    return true;
  return false;
}

Took ReadItemLines(DumpCursor &C, TwinParts &T, std::string &Problem) {
  Took Value = ReadValueLine(C, T, Problem);
  return Value != Took::No ? Value : ReadOrderedList(C, T, Problem);
}

} // namespace kelsim
