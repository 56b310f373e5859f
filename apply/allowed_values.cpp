// SPDX-License-Identifier: MIT
#include "allowed_values.h"

#include <algorithm>
#include <string_view>

#include "lines/numbers.h"
#include "lines/value_line.h"

namespace kelapply {

using kellines::HexText;

namespace {

bool ReadOptions(std::string_view Line, Allowed &A) {
  kellines::OptionList List;
  std::string Problem;
  if (!kellines::ReadOptionList(Line, List, Problem)) return false;
  if (List.form == kellines::OptionList::Range) {
    A.form = Allowed::Range;
    A.min = List.min;
    A.max = List.max;
  } else if (List.form == kellines::OptionList::Values) {
    A.form = Allowed::Values;
    A.values = List.values;
  }
  return true;
}

// The head of Name's value line at Pos: "Name = 0xV; ( ".
size_t HeadLength(std::string_view Text, size_t Pos, const std::string &Name) {
  size_t End = std::min(Text.find('\n', Pos), Text.size());
  kellines::ValueHead Head;
  std::string Problem;
  if (kellines::ReadValueHead(Text.substr(Pos, End - Pos), Head, Problem) != kellines::Found::Yes || Head.name != Name)
    return 0;
  return Head.length;
}

} // namespace

bool ReadAllowedValues(const std::string &Output, const std::vector<std::string> &Names, std::vector<Allowed> &Out,
                       std::string &Error) {
  static const std::string Start = "Start Get value\n";
  size_t Pos = Output.rfind(Start, 0) == 0 ? 0 : Output.find("\n" + Start);
  if (Pos == std::string::npos) {
    Error = "KelCfg -r printed no value lines";
    return false;
  }
  Pos = Output.find(Start, Pos) + Start.size();
  std::string_view Text(Output);
  for (size_t I = 0; I < Names.size(); I++) {
    Allowed A;
    size_t Head = HeadLength(Text, Pos, Names[I]);
    if (Head == 0) {
      Error = "KelCfg -r printed no value line for " + Names[I] + " where kelcfg-apply expected it";
      return false;
    }
    Pos += Head;
    // An item of a kind KelCfg does not write ends its line right there,
    // without even a line end.
    bool Bare =
        Pos == Text.size() || Text[Pos] == '\n' || (I + 1 < Names.size() && HeadLength(Text, Pos, Names[I + 1]) > 0);
    if (!Bare) {
      size_t End = std::min(Text.find('\n', Pos), Text.size());
      if (!ReadOptions(Text.substr(Pos, End - Pos), A)) {
        Error = "KelCfg -r printed a value line kelcfg-apply cannot read: " +
                std::string(Text.substr(Pos, std::min<size_t>(End - Pos, 200)));
        return false;
      }
      Pos = End;
    }
    if (Pos < Text.size() && Text[Pos] == '\n') Pos++;
    Out.push_back(A);
  }
  return true;
}

bool ReadRefusal(const std::string &Line, const std::string &Name, Allowed &A) {
  static const std::string_view Middle = " failed;The value should be optional:( ";
  std::string_view Text(Line);
  std::string Head = "Set " + Name + " = ";
  uint64_t Value = 0;
  if (Text.substr(0, Head.size()) != Head) return false;
  Text.remove_prefix(Head.size());
  size_t Token = 0;
  if (!kellines::ReadToolValue(Text, Token, Value) || Text.substr(Token, Middle.size()) != Middle) return false;
  A = Allowed();
  return ReadOptions(Text.substr(Token + Middle.size()), A);
}

bool Allows(const Allowed &A, uint64_t V) {
  if (A.form == Allowed::Range) return A.min <= V && V <= A.max;
  return std::find(A.values.begin(), A.values.end(), V) != A.values.end();
}

std::string AllowedText(const Allowed &A) {
  if (A.form == Allowed::Range) return HexText(A.min) + " ~ " + HexText(A.max);
  if (A.form == Allowed::Nothing || A.values.empty()) return "none; KelCfg does not write items of this kind";
  std::string Text;
  for (uint64_t V : A.values) Text += (Text.empty() ? "" : " ") + HexText(V);
  return Text;
}

} // namespace kelapply
