// SPDX-License-Identifier: MIT
#include "variable_lines.h"

#include <ctype.h>

#include "boot_groups.h"
#include "numbers.h"
#include "pieces.h"

namespace kellines {

namespace {

constexpr std::string_view kBootOrderHead = "BootOrder =";
constexpr std::string_view kLanguageHead = "PlatformLang = ";

bool IsLanguageList(std::string_view List) {
  for (char C : List)
    if (!isalnum((unsigned char)C) && C != '-' && C != ';') return false;
  return !List.empty();
}

} // namespace

bool ReadBootOrderLine(std::string_view L, std::vector<unsigned> &Entries) {
  Entries.clear();
  if (L.substr(0, kBootOrderHead.size()) != kBootOrderHead) return false;
  for (size_t At = kBootOrderHead.size(); At < L.size(); At += 5) {
    uint64_t Number = 0;
    std::string_view Entry = L.substr(At + 1 < L.size() ? At + 1 : L.size(), 4);
    if (L[At] != ' ' || Entry.size() != 4 || !ReadToolDigits(Entry, Number)) return false;
    Entries.push_back((unsigned)Number);
  }
  return true;
}

bool ReadBootDescription(std::string_view L, unsigned Number, std::string_view &Description) {
  std::string Head = ";Boot" + BootOptionText(Number) + " = ";
  if (L.substr(0, Head.size()) != Head) return false;
  Description = L.substr(Head.size());
  return true;
}

Found ReadGroupOrderLine(std::string_view L, GroupOrderLine &Out, std::string &Problem) {
  static const char *const kNames[] = {"UefiBootGroupOrder", "LegacyBootGroupOrder"};
  for (const char *Name : kNames) {
    std::string Head = std::string(Name) + " =";
    if (L.substr(0, Head.size()) != Head || L.back() != ';') continue;
    Out.legacy = Name == kNames[1];
    Out.name = Name;
    Out.positions.clear();
    std::string_view Groups = L.substr(Head.size(), L.size() - Head.size() - 1);
    while (!Groups.empty()) {
      size_t End = Groups.find(' ', 1);
      std::string_view Group = Groups.substr(1, End == std::string_view::npos ? End : End - 1);
      size_t K = BootGroupPosition(Group);
      if (Groups[0] != ' ' || K == kBootGroupCount) {
        Problem = "'" + std::string(Group) + "' is not a boot group (" + BootGroupNamesText(", ", " or ") + ")";
        return Found::Bad;
      }
      Out.positions.push_back(K);
      Groups = End == std::string_view::npos ? std::string_view() : Groups.substr(End);
    }
    return Found::Yes;
  }
  return Found::No;
}

Found ReadLanguageLine(std::string_view L, LanguageLine &Out, std::string &Problem) {
  Out = LanguageLine();
  if (L.substr(0, kLanguageHead.size()) != kLanguageHead) {
    if (L.empty() || L.back() != ')' || !IsLanguageList(L.substr(0, L.size() - 1))) return Found::No;
    Out.hasCodes = true;
    Out.codes = L.substr(0, L.size() - 1);
    return Found::Yes;
  }
  size_t Open = L.find(";(", kLanguageHead.size());
  if (Open == std::string_view::npos) {
    Problem = "expected ';(' after the language code";
    return Found::Bad;
  }
  std::string_view Codes = L.substr(Open + 2);
  if (!Codes.empty() && Codes.back() != ')') {
    Problem = "expected ')' at the end of the offered language codes";
    return Found::Bad;
  }
  Out.hasLanguage = true;
  Out.language = L.substr(kLanguageHead.size(), Open - kLanguageHead.size());
  Out.hasCodes = !Codes.empty();
  if (Out.hasCodes) Out.codes = Codes.substr(0, Codes.size() - 1);
  return Found::Yes;
}

std::vector<std::string_view> LanguageCodes(std::string_view Codes) { return Pieces(Codes, ';'); }

} // namespace kellines
