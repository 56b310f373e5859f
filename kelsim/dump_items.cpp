// SPDX-License-Identifier: MIT
// The setup item lines of a dump, read back into items: here a value line
// with its allowed values and text; an ordered list's lines in
// dump_lists.cpp. What a line does not show (the default, the width beyond
// what its values need) is taken from what it shows: the current value and
// the smallest width.
#include <stdlib.h>

#include <vector>

#include "dump_reader.h"
#include "emulator/machine_codec.h"
#include "lines/value_line.h"

namespace kelsim {

using nlohmann::json;

namespace {

constexpr int kTextEntryOpcode = 0x1C;

int WidthFor(uint64_t Largest) {
  if (Largest <= 0xFF) return 1;
  if (Largest <= 0xFFFF) return 2;
  return Largest <= 0xFFFFFFFF ? 4 : 8;
}

using kellines::OptionList;

bool CheckValueList(const OptionList &List, std::string &Problem) {
  if (List.form != OptionList::Values) return true;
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
    if (!IsFileText(Text)) {
      Problem = "an option text is not UTF-8 text";
      return false;
    }
  }
  if (!IsFileText(List.itemText)) {
    Problem = "the item text is not UTF-8 text";
    return false;
  }
  return true;
}

// An item of a kind the tool shows no values for, such as a text entry:
// its raw record holds the value as its default.
json TextEntryItem(std::string_view Name, uint64_t Value, std::string_view Text) {
  return {{"name", std::string(Name)}, {"text", std::string(Text)},   {"kind", kTextEntryOpcode},
          {"width", WidthFor(Value)},  {"default", U64ToJson(Value)}, {"value", U64ToJson(Value)}};
}

json ListedItem(std::string_view Name, uint64_t Value, const OptionList &List) {
  if (List.form == OptionList::Empty) return TextEntryItem(Name, Value, List.itemText);
  uint64_t Largest = Value > List.max ? Value : List.max;
  for (uint64_t V : List.values) Largest = V > Largest ? V : Largest;
  json J = {{"name", std::string(Name)},
            {"text", std::string(List.itemText)},
            {"width", WidthFor(Largest)},
            {"default", U64ToJson(Value)},
            {"value", U64ToJson(Value)}};
  if (List.form == OptionList::Range) {
    J["kind"] = "numeric";
    J["min"] = U64ToJson(List.min);
    J["max"] = U64ToJson(List.max);
    return J;
  }
  json Options = json::array();
  for (size_t K = 0; K < List.values.size(); K++) {
    if (List.withTexts)
      Options.push_back({{"value", U64ToJson(List.values[K])}, {"text", std::string(List.texts[K])}});
    else
      Options.push_back(U64ToJson(List.values[K]));
  }
  J["kind"] = List.withTexts ? "oneof" : "checkbox";
  J["options"] = std::move(Options);
  return J;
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

bool CheckName(std::string_view Name, std::string &Problem) {
  if (Name.size() > kMaxNameBytes)
    Problem = "the item name is longer than 63 bytes";
  else if (!IsFileText(Name))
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
