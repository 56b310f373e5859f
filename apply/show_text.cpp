// SPDX-License-Identifier: MIT
// kelcfg-apply --show for a person: one row per setting (name, value, kind,
// allowed values, text), then the boot order with its descriptions, the
// group orders and the language.
#include <stdio.h>

#include <string_view>

#include "lines/numbers.h"
#include "show_state.h"

namespace kelapply {

using kellines::BootOptionText;
using kellines::HexText;

namespace {

std::string KindText(std::string_view Kind) {
  if (Kind == "oneof") return "one-of";
  if (Kind == "orderedlist") return "ordered list";
  return std::string(Kind);
}

std::string ValueText(const ShownSetting &S) {
  std::string Text;
  for (uint64_t V : S.value) Text += (Text.empty() ? "" : " ") + HexText(V);
  return Text.empty() ? "(no elements)" : Text;
}

std::string AllowedText(const ShownSetting &S) {
  if (S.hasRange) return HexText(S.min) + " ~ " + HexText(S.max);
  if (!S.hasOptions) return "not written by KelCfg";
  std::string Text = std::string_view(S.kind) == "orderedlist" ? "any order of " : "";
  for (size_t K = 0; K < S.options.size(); K++) {
    const ShownOption &O = S.options[K];
    Text += (K ? ", " : "") + HexText(O.value) + (O.text ? " " + *O.text : "");
  }
  return S.options.empty() ? "none" : Text;
}

std::string Padded(std::string Text, size_t Width) {
  if (Text.size() < Width) Text.resize(Width, ' ');
  return Text;
}

void PrintSettings(const std::vector<ShownSetting> &Settings) {
  size_t NameWidth = 7, ValueWidth = 5;
  for (const ShownSetting &S : Settings) {
    NameWidth = std::max(NameWidth, S.name.size());
    ValueWidth = std::max(ValueWidth, ValueText(S).size());
  }
  printf("%s  %s  %-12s  %s\n", Padded("Setting", NameWidth).c_str(), Padded("Value", ValueWidth).c_str(), "Kind",
         "Allowed (Text)");
  for (const ShownSetting &S : Settings)
    printf("%s  %s  %-12s  %s%s\n", Padded(S.name, NameWidth).c_str(), Padded(ValueText(S), ValueWidth).c_str(),
           KindText(S.kind).c_str(), AllowedText(S).c_str(),
           S.text && !S.text->empty() ? (" (" + *S.text + ")").c_str() : "");
}

void PrintBootOrder(const std::optional<BootEntries> &Order) {
  if (!Order) {
    printf("Boot order: none\n");
    return;
  }
  std::string Numbers;
  for (const BootEntry &E : Order->entries) Numbers += " " + BootOptionText(E.number);
  printf("Boot order:%s\n", Numbers.empty() ? " (no entries)" : Numbers.c_str());
  for (const BootEntry &E : Order->entries)
    printf("  %s  %s%s\n", BootOptionText(E.number).c_str(),
           E.missing       ? "(no such boot option)"
           : E.description ? E.description->c_str()
                           : "(no description)",
           E.kept ? "  (hidden or inactive: kept)" : "");
  if (!Order->keptKnown) printf("  (hidden and inactive entries not known: efivarfs could not be read)\n");
}

void PrintWords(const char *Label, const std::optional<std::vector<std::string>> &Words) {
  std::string Text;
  if (Words)
    for (const std::string &W : *Words) Text += " " + W;
  printf("%s:%s\n", Label, !Words ? " none" : Text.empty() ? " (empty)" : Text.c_str());
}

} // namespace

void PrintStateText(const ShownState &S, const ShownParts &Parts) {
  PrintSettings(S.settings);
  if (Parts.bootOrder || Parts.uefiGroups || Parts.legacyGroups || Parts.language) printf("\n");
  if (Parts.bootOrder) PrintBootOrder(S.bootOrder);
  if (Parts.uefiGroups) PrintWords("UEFI boot group order", S.uefiGroups);
  if (Parts.legacyGroups) PrintWords("Legacy boot group order", S.legacyGroups);
  if (!Parts.language) return;
  if (!S.language) {
    printf("Language: none\n");
    return;
  }
  printf("Language: %s\n", S.language->value ? S.language->value->c_str() : "(not set)");
  PrintWords("Languages offered", S.language->offered);
}

} // namespace kelapply
