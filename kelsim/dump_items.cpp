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

namespace kelsim {

using nlohmann::json;

namespace {

constexpr int kTextEntryOpcode = 0x1C;

int WidthFor(uint64_t Largest) {
  if (Largest <= 0xFF) return 1;
  if (Largest <= 0xFFFF) return 2;
  return Largest <= 0xFFFFFFFF ? 4 : 8;
}

// "0x" and upper-case hexadecimal digits without leading zeros, as the tool
// prints values, at At; At moves past it.
bool ReadValue(std::string_view Text, size_t &At, uint64_t &Value) {
  if (Text.substr(At, 2) != "0x") return false;
  size_t Start = At + 2, End = Start;
  while (End < Text.size() && IsHexDigit(Text[End])) End++;
  size_t Digits = End - Start;
  if (Digits == 0 || Digits > 16 || (Digits > 1 && Text[Start] == '0')) return false;
  Value = strtoull(std::string(Text.substr(Start, Digits)).c_str(), nullptr, 16);
  At = End;
  return true;
}

// ")" ends the list when the line ends there or a blank and the item's
// text follow.
bool IsClosing(std::string_view R, size_t At) {
  return At < R.size() && R[At] == ')' && (At + 1 == R.size() || R[At + 1] == ' ');
}

bool IsOptionWithText(std::string_view R, size_t At) {
  uint64_t Value;
  return ReadValue(R, At, Value) && R.substr(At, 3) == " = ";
}

// What follows "( " on a value line.
struct ValueList {
  enum { Range, Values, Empty } form = Empty;
  std::vector<uint64_t> values; // a range: its minimum and maximum
  std::vector<std::string_view> texts;
  bool withTexts = false;
  bool hasItemText = false;
  std::string_view itemText;
};

void ReadClosing(std::string_view R, size_t At, ValueList &List) {
  List.hasItemText = At + 1 < R.size();
  if (List.hasItemText) List.itemText = R.substr(At + 2);
}

// An option's text runs to the first blank that the next option or the
// closing follows: texts that hold such a blank themselves read back
// differently, but print the same line again.
bool ReadOptions(std::string_view R, size_t At, uint64_t Value, ValueList &List, std::string &Problem) {
  List.form = ValueList::Values;
  List.withTexts = R.substr(At, 3) == " = ";
  for (;;) {
    List.values.push_back(Value);
    if (List.withTexts) {
      size_t Start = At + 3, End = Start;
      while ((End = R.find(' ', End)) != std::string_view::npos && !IsOptionWithText(R, End + 1) &&
             !IsClosing(R, End + 1))
        End++;
      if (End == std::string_view::npos) {
        Problem = "an option's text runs to the end of the line without the closing ')'";
        return false;
      }
      List.texts.push_back(R.substr(Start, End - Start));
      At = End + 1;
    } else {
      if (R.substr(At, 1) != " ") {
        Problem = "expected a blank after the value " + HexNumber(Value);
        return false;
      }
      At++;
    }
    if (IsClosing(R, At)) break;
    if (!ReadValue(R, At, Value) || (List.withTexts && R.substr(At, 3) != " = ")) {
      Problem = List.withTexts ? "expected the next option (0xVALUE = TEXT) or ')'" : "expected the next value or ')'";
      return false;
    }
  }
  ReadClosing(R, At, List);
  return true;
}

bool ReadValueList(std::string_view R, ValueList &List, std::string &Problem) {
  if (IsClosing(R, 0)) {
    ReadClosing(R, 0, List);
    return true;
  }
  size_t At = 0;
  uint64_t First = 0, Last = 0;
  if (!ReadValue(R, At, First)) {
    Problem = "expected the allowed values, a range or ')' after '( '";
    return false;
  }
  if (R.substr(At, 3) != " ~ ") return ReadOptions(R, At, First, List, Problem);
  At += 3;
  if (!ReadValue(R, At, Last) || R.substr(At, 1) != " " || !IsClosing(R, At + 1)) {
    Problem = "expected a range written 0xMIN ~ 0xMAX )";
    return false;
  }
  List.form = ValueList::Range;
  List.values = {First, Last};
  ReadClosing(R, At + 1, List);
  return true;
}

bool CheckValueList(const ValueList &List, std::string &Problem) {
  if (List.form != ValueList::Values) return true;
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
  return {{"name", std::string(Name)}, {"text", std::string(Text)}, {"kind", kTextEntryOpcode},
          {"width", WidthFor(Value)}, {"default", U64ToJson(Value)}};
}

json ListedItem(std::string_view Name, uint64_t Value, const ValueList &List) {
  if (List.form == ValueList::Empty) return TextEntryItem(Name, Value, List.itemText);
  uint64_t Largest = Value;
  for (uint64_t V : List.values) Largest = V > Largest ? V : Largest;
  json J = {{"name", std::string(Name)}, {"text", std::string(List.itemText)}, {"width", WidthFor(Largest)},
            {"default", U64ToJson(Value)}};
  if (List.form == ValueList::Range) {
    J["kind"] = "numeric";
    J["min"] = U64ToJson(List.values[0]);
    J["max"] = U64ToJson(List.values[1]);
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
  size_t Equals = L.find(" = 0x");
  if (Equals == std::string_view::npos) return Took::No;
  std::string_view Name = L.substr(0, Equals);
  size_t At = Equals + 3;
  uint64_t Value = 0;
  if (!ReadValue(L, At, Value)) {
    Problem = "the value is not written as the tool writes values (0x, upper-case digits, no leading zeros)";
    return Took::Bad;
  }
  if (L.substr(At, 4) != "; ( ") {
    Problem = "expected '; ( ' after the value";
    return Took::Bad;
  }
  if (!CheckName(Name, Problem)) return Took::Bad;
  std::string_view Rest = L.substr(At + 4);
  ValueList List;
  bool Listed = ReadValueList(Rest, List, Problem) && CheckValueList(List, Problem);
  if (!Listed && !Rest.empty()) {
    // The head alone, as a text entry, with the next line joined to it.
    T.items.push_back(TextEntryItem(Name, Value, ""));
    C.Skip(At + 4);
    return Took::Yes;
  }
  if (Listed) {
    (List.hasItemText ? T.itemTextsShown : T.itemTextsMissing)++;
    if (List.withTexts) T.optionTextsShown++;
  }
  Problem.clear();
  T.items.push_back(Listed ? ListedItem(Name, Value, List) : TextEntryItem(Name, Value, ""));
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
