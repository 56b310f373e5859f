// SPDX-License-Identifier: MIT
#include "ordered_list.h"

#include <string>

#include "numbers.h"

namespace kellines {

namespace {

// " XX XX;" at At: the elements, 1 to 16 digits each.
bool ReadElements(std::string_view L, size_t &At, ListLine &Out) {
  Out.digits.clear();
  Out.elements.clear();
  while (At < L.size() && L[At] == ' ') {
    size_t Start = ++At;
    while (At < L.size() && IsToolHexDigit(L[At])) At++;
    uint64_t Element = 0;
    if (!ReadToolDigits(L.substr(Start, At - Start), Element)) return false;
    Out.digits.push_back(L.substr(Start, At - Start));
    Out.elements.push_back(Element);
  }
  return At < L.size() && L[At] == ';';
}

} // namespace

bool ReadListLine(std::string_view L, ListLine &Out) {
  size_t At = 0, Equals = L.find(" =");
  for (; Equals != std::string_view::npos; Equals = L.find(" =", Equals + 1)) {
    At = Equals + 2;
    if (ReadElements(L, At, Out)) break;
  }
  if (Equals == std::string_view::npos) return false;
  Out.name = L.substr(0, Equals);
  Out.text = L.substr(At + 1);
  Out.uniform = true;
  size_t Fewest = Out.digits.empty() ? 2 : Out.digits[0].size();
  for (std::string_view D : Out.digits) {
    if (D.size() != Out.digits[0].size()) Out.uniform = false;
    if (D.size() < Fewest) Fewest = D.size();
  }
  Out.width = Fewest / 2 > 0 ? Fewest / 2 : 1;
  return true;
}

Found ReadListComment(std::string_view L, std::string_view Name, std::string_view Digits, std::string_view &Text) {
  std::string Head = ";" + std::string(Name) + std::string(Digits) + " = ";
  if (L.substr(0, Head.size()) != Head) return Found::No;
  if (L.size() == Head.size() || L.back() != ';') return Found::Bad;
  Text = L.substr(Head.size(), L.size() - Head.size() - 1);
  return Found::Yes;
}

} // namespace kellines
