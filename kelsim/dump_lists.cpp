// SPDX-License-Identifier: MIT
// An ordered list's lines in a dump, read back into an item: the value line
// with the elements zero-filled to their width, then one comment line per
// element naming its option. The catalogue order of the options does not
// show: the twin takes the current order as its default order.
#include <stdlib.h>

#include <vector>

#include "dump_reader.h"
#include "emulator/machine_codec.h"

namespace kelsim {

using nlohmann::json;

namespace {

// " XX XX;" after "NAME =": the elements, all of the same number of digits.
bool ReadElements(std::string_view L, size_t &At, std::vector<std::string_view> &Elements) {
  while (At < L.size() && L[At] == ' ') {
    size_t Start = ++At;
    while (At < L.size() && IsHexDigit(L[At])) At++;
    if (At == Start || At - Start > 16 || (!Elements.empty() && At - Start != Elements[0].size())) return false;
    Elements.push_back(L.substr(Start, At - Start));
  }
  return At < L.size() && L[At] == ';';
}

// The comment lines ";NAMEXX = TEXT;", one per element, or none at all when
// the firmware has no option texts. Texts gets one per element.
Took ReadComments(DumpCursor &C, std::string_view Name, const std::vector<std::string_view> &Elements,
                  std::vector<std::string> &Texts, std::string &Problem) {
  for (size_t K = 0; K < Elements.size(); K++) {
    std::string Head = ";" + std::string(Name) + std::string(Elements[K]) + " = ";
    std::string_view L = C.AtEnd() ? std::string_view() : C.Line();
    bool Started = L.substr(0, Head.size()) == Head;
    if (!Started && K == 0) return Took::Yes;
    if (!Started || L.size() == Head.size() || L.back() != ';') {
      Problem = "expected the comment line of element " + std::string(Elements[K]) + " of " + std::string(Name) +
                " (" + Head + "TEXT;)";
      return Took::Bad;
    }
    std::string_view Text = L.substr(Head.size(), L.size() - Head.size() - 1);
    if (!IsFileText(Text)) {
      Problem = "the option text is not UTF-8 text";
      return Took::Bad;
    }
    Texts.emplace_back(Text);
    C.NextLine();
  }
  return Took::Yes;
}

} // namespace

Took ReadOrderedList(DumpCursor &C, TwinParts &T, std::string &Problem) {
  std::string_view L = C.Line();
  std::vector<std::string_view> Elements;
  size_t At = 0, Equals = L.find(" =");
  for (; Equals != std::string_view::npos; Equals = L.find(" =", Equals + 1)) {
    Elements.clear();
    At = Equals + 2;
    if (ReadElements(L, At, Elements)) break;
  }
  if (Equals == std::string_view::npos) return Took::No;
  std::string_view Name = L.substr(0, Equals), Text = L.substr(At + 1);
  size_t Digits = Elements.empty() ? 2 : Elements[0].size();
  if (Digits != 2 && Digits != 4 && Digits != 8 && Digits != 16) {
    Problem = "the elements have " + std::to_string(Digits) + " digits; an element has 2, 4, 8 or 16";
    return Took::Bad;
  }
  if (Elements.size() > kMaxOptions) {
    Problem = "an ordered list has at most 254 elements";
    return Took::Bad;
  }
  if (!CheckName(Name, Problem)) return Took::Bad;
  if (!IsFileText(Text)) {
    Problem = "the item text is not UTF-8 text";
    return Took::Bad;
  }
  C.NextLine();
  std::vector<std::string> Texts;
  if (ReadComments(C, Name, Elements, Texts, Problem) == Took::Bad) return Took::Bad;
  // The options in the order the list holds now, which the twin takes as
  // its default order.
  json Options = json::array();
  for (size_t K = 0; K < Elements.size(); K++) {
    uint64_t Value = strtoull(std::string(Elements[K]).c_str(), nullptr, 16);
    Options.push_back({{"value", U64ToJson(Value)}, {"text", K < Texts.size() ? Texts[K] : ""}});
  }
  if (!Text.empty()) T.itemTextsShown++;
  if (!Elements.empty()) (Texts.empty() ? T.optionTextsMissing : T.optionTextsShown)++;
  T.items.push_back({{"name", std::string(Name)},
                     {"text", std::string(Text)},
                     {"kind", "orderedlist"},
                     {"width", (int)Digits / 2},
                     {"options", std::move(Options)}});
  return Took::Yes;
}

} // namespace kelsim
