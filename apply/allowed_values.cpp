// SPDX-License-Identifier: MIT
#include "allowed_values.h"

#include <ctype.h>

#include <algorithm>
#include <string_view>

#include "numbers.h"

namespace kelapply {

namespace {

// "0x1F" at the start of Text; its length, or 0.
size_t HexToken(std::string_view Text, uint64_t &N) {
  if (Text.substr(0, 2) != "0x") return 0;
  size_t End = 2;
  while (End < Text.size() && isxdigit((unsigned char)Text[End])) End++;
  return ParseHexDigits(Text.substr(2, End - 2), N) ? End : 0;
}

// Where the choice text that starts at From ends: at the blank before the
// next "0xV = " or before the closing ')'. A choice text that holds such a
// run itself cannot be told from the end; firmware texts do not.
size_t ChoiceTextEnd(std::string_view Line, size_t From) {
  for (size_t P = From; P < Line.size(); P++) {
    if (Line[P] != ' ') continue;
    std::string_view After = Line.substr(P + 1);
    uint64_t N = 0;
    size_t Token = HexToken(After, N);
    if (Token > 0 && After.substr(Token, 3) == " = ") return P;
    if (After.substr(0, 1) == ")" && (After.size() == 1 || After[1] == ' ')) return P;
  }
  return std::string_view::npos;
}

// The options of one value line, from just after its "( ".
bool ReadOptions(std::string_view Line, Allowed &A) {
  uint64_t Min = 0, Max = 0;
  size_t First = HexToken(Line, Min);
  if (First > 0 && Line.substr(First, 3) == " ~ ") {
    size_t Second = HexToken(Line.substr(First + 3), Max);
    std::string_view Close = Line.substr(First + 3 + Second);
    if (Second == 0 || (Close != " )" && Close.substr(0, 3) != " ) ")) return false;
    A.form = Allowed::Range;
    A.min = Min;
    A.max = Max;
    return true;
  }
  A.form = Allowed::Values;
  size_t P = 0;
  for (;;) {
    if (Line.substr(P, 1) == ")") return P + 1 == Line.size() || Line[P + 1] == ' ';
    uint64_t V = 0;
    size_t Token = HexToken(Line.substr(P), V);
    if (Token == 0 || Line.substr(P + Token, 1) != " ") return false;
    A.values.push_back(V);
    P += Token + 1;
    if (Line.substr(P, 2) == "= ") {
      P = ChoiceTextEnd(Line, P + 2);
      if (P == std::string_view::npos) return false;
      P++;
    }
  }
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
    std::string Head = Names[I] + " = 0x";
    uint64_t Current = 0;
    size_t Token = Text.substr(Pos, Head.size()) == Head ? HexToken(Text.substr(Pos + Head.size() - 2), Current) : 0;
    if (Token == 0 || Text.substr(Pos + Head.size() - 2 + Token, 4) != "; ( ") {
      Error = "KelCfg -r printed no value line for " + Names[I] + " where kelcfg-apply expected it";
      return false;
    }
    Pos += Head.size() - 2 + Token + 4;
    // An item of a kind KelCfg does not write ends its line right there,
    // without even a line end.
    bool Bare = Pos == Text.size() || Text[Pos] == '\n' ||
                (I + 1 < Names.size() && Text.substr(Pos, Names[I + 1].size() + 5) == Names[I + 1] + " = 0x");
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
  size_t Token = HexToken(Text, Value);
  if (Token == 0 || Text.substr(Token, Middle.size()) != Middle) return false;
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
