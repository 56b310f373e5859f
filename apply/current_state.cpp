// SPDX-License-Identifier: MIT
#include "current_state.h"

#include <string_view>

#include "numbers.h"

namespace kelapply {

namespace {

std::vector<std::string_view> Words(std::string_view Text) {
  std::vector<std::string_view> Out;
  size_t I = 0;
  while (I < Text.size()) {
    size_t Next = Text.find(' ', I);
    if (Next == std::string_view::npos) Next = Text.size();
    if (Next > I) Out.push_back(Text.substr(I, Next - I));
    I = Next + 1;
  }
  return Out;
}

bool Strip(std::string_view &Text, std::string_view Prefix) {
  if (Text.substr(0, Prefix.size()) != Prefix) return false;
  Text.remove_prefix(Prefix.size());
  return true;
}

// "00 01 02;Text" (ordered list: bare zero-filled hexadecimal) or "0x1;".
bool ReadItem(std::string_view Rest, Current &C) {
  size_t Semicolon = Rest.find(';');
  if (Semicolon == std::string_view::npos || !Strip(Rest, " =")) return false;
  Semicolon -= 2;
  std::string_view Value = Rest.substr(0, Semicolon);
  uint64_t N = 0;
  if (Strip(Value, " 0x")) {
    if (!ParseHexDigits(Value, N)) return false;
    C.value.numbers.push_back(N);
    return true;
  }
  C.list = true;
  for (std::string_view W : Words(Value)) {
    if (W.size() < 2 || !ParseHexDigits(W, N)) return false;
    C.value.numbers.push_back(N);
    if (C.width == 0 || W.size() / 2 < C.width) C.width = (unsigned)(W.size() / 2);
  }
  return true;
}

bool ReadSpecial(Kind K, std::string_view Rest, Current &C) {
  if (K == Kind::PlatformLang) {
    // "PlatformLang = en-US;(en-US;fr-FR)"
    if (!Strip(Rest, " = ") || Rest.empty() || Rest.back() != ')') return false;
    size_t Open = Rest.find(";(");
    if (Open == std::string_view::npos) return false;
    std::string_view Code = Rest.substr(0, Open), Codes = Rest.substr(Open + 2, Rest.size() - Open - 3);
    if (Code.empty()) C.value.absent = true;
    else C.value.words.emplace_back(Code);
    size_t I = 0;
    while (I < Codes.size()) {
      size_t Next = Codes.find(';', I);
      if (Next == std::string_view::npos) Next = Codes.size();
      C.codes.emplace_back(Codes.substr(I, Next - I));
      I = Next + 1;
    }
    return true;
  }
  if (K == Kind::BootOrder) {
    // "BootOrder = 0000 0001", no ';'
    if (!Strip(Rest, " =")) return false;
    for (std::string_view W : Words(Rest)) {
      uint64_t N = 0;
      if (W.size() != 4 || !ParseHexDigits(W, N)) return false;
      C.value.numbers.push_back(N);
    }
    return Rest.empty() || Rest[0] == ' ';
  }
  // "UefiBootGroupOrder = HDD ODD;"
  if (!Strip(Rest, " =") || Rest.empty() || Rest.back() != ';') return false;
  Rest.remove_suffix(1);
  for (std::string_view W : Words(Rest)) C.value.words.emplace_back(W);
  return true;
}

// ";Boot0010 = (no such boot option)": KelCfg shows an entry whose option
// is gone in the order, and says so in its description line.
void NoteMissingOption(std::string_view Line, std::map<std::string, Current> &Out) {
  static const std::string_view Tail = " = (no such boot option)";
  uint64_t N = 0;
  auto It = Out.find("BootOrder");
  if (It == Out.end() || Line.size() != 9 + Tail.size() || Line.substr(0, 5) != ";Boot" ||
      Line.substr(9) != Tail || !ParseHexDigits(Line.substr(5, 4), N))
    return;
  It->second.missing.push_back(N);
}

} // namespace

std::string ReadRequestText(const std::vector<const Setting *> &Requested) {
  std::string Text;
  for (const Setting *S : Requested) Text += S->name + " = 0;\n";
  return Text;
}

bool ReadCurrentState(const std::string &Text, const std::vector<const Setting *> &Requested,
                      std::map<std::string, Current> &Out, std::string &Error) {
  for (const Setting *S : Requested) Out[S->name] = Current();
  size_t NextItem = 0; // entries come in request order, the specials after them
  size_t Start = 0;
  unsigned LineNumber = 0;
  while (Start < Text.size()) {
    LineNumber++;
    size_t End = Text.find('\n', Start);
    if (End == std::string::npos) End = Text.size();
    std::string_view Line(Text.data() + Start, End - Start);
    Start = End + 1;
    NoteMissingOption(Line, Out);
    if (Line.empty() || Line[0] == ';') continue;

    size_t NameEnd = Line.find(' ');
    std::string Name(Line.substr(0, NameEnd == std::string_view::npos ? Line.size() : NameEnd));
    std::string_view Rest = Line.substr(Name.size());
    bool Special = KindOf(Name) != Kind::Item;
    const Setting *Match = nullptr;
    for (size_t I = Special ? 0 : NextItem; I < Requested.size() && Match == nullptr; I++) {
      if (Requested[I]->name != Name) continue;
      Match = Requested[I];
      if (!Special) NextItem = I + 1;
    }
    auto It = Out.find(Name);
    Current Unused;
    Current &C = It != Out.end() ? It->second : Unused;
    bool Ok = Match != nullptr && !C.found &&
              (Match->kind == Kind::Item ? ReadItem(Rest, C) : ReadSpecial(Match->kind, Rest, C));
    if (!Ok) {
      Error = "KelCfg's batch read gave an entry kelcfg-apply cannot read, on line " + std::to_string(LineNumber) +
              ": " + std::string(Line.substr(0, 200));
      return false;
    }
    C.found = true;
  }
  return true;
}

} // namespace kelapply
