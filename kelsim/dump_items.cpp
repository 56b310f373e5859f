// SPDX-License-Identifier: MIT
// The setup item lines of a dump, read back into items: here a value line
// with its allowed values and text; an ordered list's lines in
// dump_lists.cpp. What a line does not show (the default, the width beyond
// what its values need) is taken from what it shows: the current value and
// the smallest width.
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "dump_reader.h"
#include "emulator/machine_codec.h"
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
    if (IsFileText(List.itemText)) return true;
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
void TextEntryItem(std::string_view Name, uint64_t Value, std::string_view Text, std::string &J) {
  J = "{";
  PutJsonKey("default", J), PutJsonNumber(Value, J);
  PutJsonKey("kind", J), PutJsonNumber(kTextEntryOpcode, J);
  PutJsonKey("name", J), PutJsonString(Name, J);
  PutJsonKey("text", J), PutJsonString(Text, J);
  PutJsonKey("value", J), PutJsonNumber(Value, J);
  PutJsonKey("width", J), PutJsonNumber(WidthFor(Value), J);
  J += '}';
}

void PutOptions(const OptionList &List, std::string &J) {
  J += '[';
  for (size_t K = 0; K < List.values.size(); K++) {
    if (K) J += ',';
    if (!List.withTexts) {
      PutJsonNumber(List.values[K], J);
      continue;
    }
    J += "{\"text\":";
    PutJsonString(List.texts[K], J);
    J += ",\"value\":";
    PutJsonNumber(List.values[K], J);
    J += '}';
  }
  J += ']';
}

void ListedItem(std::string_view Name, uint64_t Value, const OptionList &List, std::string &J) {
  if (List.form == OptionList::Empty) return TextEntryItem(Name, Value, List.itemText, J);
  uint64_t Largest = Value > List.max ? Value : List.max;
  for (uint64_t V : List.values) Largest = V > Largest ? V : Largest;
  bool Range = List.form == OptionList::Range;
  J = "{";
  PutJsonKey("default", J), PutJsonNumber(Value, J);
  PutJsonKey("kind", J), PutJsonString(Range ? "numeric" : List.withTexts ? "oneof" : "checkbox", J);
  if (Range) PutJsonKey("max", J), PutJsonNumber(List.max, J), PutJsonKey("min", J), PutJsonNumber(List.min, J);
  PutJsonKey("name", J), PutJsonString(Name, J);
  if (!Range) PutJsonKey("options", J), PutOptions(List, J);
  PutJsonKey("text", J), PutJsonString(List.itemText, J);
  PutJsonKey("value", J), PutJsonNumber(Value, J);
  PutJsonKey("width", J), PutJsonNumber(WidthFor(Largest), J);
  J += '}';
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
    TextEntryItem(Name, Value, "", T.item);
    T.AddItem();
    C.Skip(Head.length);
    return Took::Yes;
  }
  if (Listed) {
    (List.hasItemText ? T.itemTextsShown : T.itemTextsMissing)++;
    if (List.withTexts) T.optionTextsShown++;
  }
  Problem.clear();
  if (Listed)
    ListedItem(Name, Value, List, T.item);
  else
    TextEntryItem(Name, Value, "", T.item);
  T.AddItem();
  C.NextLine();
  return Took::Yes;
}

} // namespace

// As the JSON library writes a string. Text beyond ASCII is left to the
// library itself, which writes what is not UTF-8 as U+FFFD: not every text
// of a line is refused for that.
void PutJsonString(std::string_view Text, std::string &Out) {
  for (unsigned char C : Text) {
    if (C >= 0x80) {
      Out += nlohmann::json(std::string(Text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      return;
    }
  }
  Out += '"';
  for (unsigned char C : Text) {
    switch (C) {
    case '"': Out += "\\\""; break;
    case '\\': Out += "\\\\"; break;
    case '\b': Out += "\\b"; break;
    case '\f': Out += "\\f"; break;
    case '\n': Out += "\\n"; break;
    case '\r': Out += "\\r"; break;
    case '\t': Out += "\\t"; break;
    default:
      if (C < 0x20) {
        char Code[8];
        snprintf(Code, sizeof Code, "\\u%04x", C);
        Out += Code;
      } else {
        Out += (char)C;
      }
    }
  }
  Out += '"';
}

void PutJsonNumber(uint64_t Value, std::string &Out) {
  if (Value > kJsonExactLimit) {
    Out += '"';
    Out += HexNumber(Value);
    Out += '"';
    return;
  }
  char Digits[24];
  char *End = Digits + sizeof Digits, *At = End;
  do {
    *--At = (char)('0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  Out.append(At, (size_t)(End - At));
}

void PutJsonKey(const char *Key, std::string &Out) {
  if (Out.back() != '{') Out += ',';
  Out += '"';
  Out += Key;
  Out += "\":";
}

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
