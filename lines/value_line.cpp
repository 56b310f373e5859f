// SPDX-License-Identifier: MIT
#include "value_line.h"

#include "numbers.h"

namespace kellines {

namespace {

// ")" ends the list when the line ends there or a blank and the item's
// text follow.
bool IsClosing(std::string_view R, size_t At) {
  return At < R.size() && R[At] == ')' && (At + 1 == R.size() || R[At + 1] == ' ');
}

bool IsOptionWithText(std::string_view R, size_t At) {
  uint64_t Value;
  return ReadToolValue(R, At, Value) && R.substr(At, 3) == " = ";
}

void ReadClosing(std::string_view R, size_t At, OptionList &List) {
  List.hasItemText = At + 1 < R.size();
  if (List.hasItemText) List.itemText = R.substr(At + 2);
}

bool ReadOptions(std::string_view R, size_t At, uint64_t Value, OptionList &List, std::string &Problem) {
  List.form = OptionList::Values;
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
        Problem = "expected a blank after the value " + HexText(Value);
        return false;
      }
      At++;
    }
    if (IsClosing(R, At)) break;
    if (!ReadToolValue(R, At, Value) || (List.withTexts && R.substr(At, 3) != " = ")) {
      Problem = List.withTexts ? "expected the next option (0xVALUE = TEXT) or ')'" : "expected the next value or ')'";
      return false;
    }
  }
  ReadClosing(R, At, List);
  return true;
}

} // namespace

Found ReadValueHead(std::string_view Line, ValueHead &Out, std::string &Problem) {
  size_t Equals = Line.find(" = 0x");
  if (Equals == std::string_view::npos) return Found::No;
  size_t At = Equals + 3;
  if (!ReadToolValue(Line, At, Out.value)) {
    Problem = "the value is not written as the tool writes values (0x, upper-case digits, no leading zeros)";
    return Found::Bad;
  }
  if (Line.substr(At, 4) != "; ( ") {
    Problem = "expected '; ( ' after the value";
    return Found::Bad;
  }
  Out.name = Line.substr(0, Equals);
  Out.length = At + 4;
  return Found::Yes;
}

bool ReadOptionList(std::string_view R, OptionList &List, std::string &Problem) {
  List = OptionList();
  if (IsClosing(R, 0)) {
    ReadClosing(R, 0, List);
    return true;
  }
  size_t At = 0;
  uint64_t First = 0, Last = 0;
  if (!ReadToolValue(R, At, First)) {
    Problem = "expected the allowed values, a range or ')' after '( '";
    return false;
  }
  if (R.substr(At, 3) != " ~ ") return ReadOptions(R, At, First, List, Problem);
  At += 3;
  if (!ReadToolValue(R, At, Last) || R.substr(At, 1) != " " || !IsClosing(R, At + 1)) {
    Problem = "expected a range written 0xMIN ~ 0xMAX )";
    return false;
  }
  List.form = OptionList::Range;
  List.min = First;
  List.max = Last;
  ReadClosing(R, At + 1, List);
  return true;
}

bool ReadPlainEntry(std::string_view Line, PlainEntry &Out) {
  size_t Equals = Line.find(" = 0x");
  if (Equals == std::string_view::npos) return false;
  size_t At = Equals + 3;
  if (!ReadToolValue(Line, At, Out.value) || Line.substr(At, 1) != ";") return false;
  Out.name = Line.substr(0, Equals);
  Out.kept = Line.substr(At + 1);
  return true;
}

} // namespace kellines
