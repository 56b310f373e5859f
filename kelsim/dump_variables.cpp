// SPDX-License-Identifier: MIT
// The variable lines at the end of a dump, read back into the variables
// they show: BootOrder with a boot option for each entry it lists, the two
// group orders and the platform language. A dump lists only the active,
// visible boot options and the groups of each order's own family; what it
// leaves out cannot come back.
#include <ctype.h>
#include <stdlib.h>

#include <map>
#include <vector>

#include "KelSmiFlashInfo.h"
#include "dump_reader.h"
#include "emulator/load_option.h"
#include "emulator/machine.h"
#include "emulator/machine_codec.h"

namespace kelsim {

using nlohmann::json;

namespace {

constexpr std::string_view kBootOrderHead = "BootOrder =";
constexpr std::string_view kLanguageHead = "PlatformLang = ";

json VariableJson(const char *Name, const char *Guid, const char *Form, json Data) {
  return {{"name", Name}, {"guid", Guid}, {Form, std::move(Data)}};
}

// The dump narrows each UCS-2 unit of a description to its low byte; taken
// back as the character of that byte, the description narrows to the same
// bytes again.
std::string WidenedDescription(std::string_view Bytes) {
  std::u16string Units;
  for (char B : Bytes) Units.push_back((char16_t)(unsigned char)B);
  std::string Text;
  Ucs2ToUtf8(Units, Text);
  return Text;
}

// " XXXX" entries of the BootOrder line; false when the line is not one.
bool ReadBootEntries(std::string_view L, std::vector<std::string_view> &Entries) {
  if (L.substr(0, kBootOrderHead.size()) != kBootOrderHead) return false;
  for (size_t At = kBootOrderHead.size(); At < L.size(); At += 5) {
    std::string_view Entry = L.substr(At + 1, 4);
    if (L[At] != ' ' || Entry.size() != 4) return false;
    for (char C : Entry)
      if (!IsHexDigit(C)) return false;
    Entries.push_back(Entry);
  }
  return true;
}

json BootOption(std::string_view Entry, const std::string &Description) {
  return VariableJson(("Boot" + std::string(Entry)).c_str(), "global", "loadOption",
                  {{"attributes", kLoadOptionActive}, {"description", Description}});
}

json TextVariable(const char *Name, std::string_view Text) {
  std::vector<uint8_t> Data(Text.begin(), Text.end());
  Data.push_back(0);
  return VariableJson(Name, "global", "hex", BytesToHex(Data));
}

// Language codes as a firmware offers them: letters, digits and '-',
// separated by ';'.
bool IsLanguageList(std::string_view List) {
  for (char C : List)
    if (!isalnum((unsigned char)C) && C != '-' && C != ';') return false;
  return !List.empty();
}

} // namespace

Took ReadBootOrderLines(DumpCursor &C, TwinParts &T, std::string &Problem) {
  std::vector<std::string_view> Entries;
  if (!ReadBootEntries(C.Line(), Entries)) return Took::No;
  if (Entries.empty()) {
    Problem = "the boot order lists no boot option: every entry of BootOrder is hidden or inactive, which a dump "
              "does not show; remove the line to import the twin without a boot order";
    return Took::Bad;
  }
  json Order = json::array();
  json Options = json::array();
  std::map<std::string_view, std::string> Described; // by option number
  C.NextLine();
  for (std::string_view Entry : Entries) {
    std::string Head = ";Boot" + std::string(Entry) + " = ";
    std::string_view L = C.AtEnd() ? std::string_view() : C.Line();
    if (IsBootOptionFailure(L)) {
      Problem = kBootOptionFailure;
      return Took::Bad;
    }
    if (L.substr(0, Head.size()) != Head) {
      Problem = "expected the description line of Boot" + std::string(Entry) + " (" + Head + "DESCRIPTION)";
      return Took::Bad;
    }
    std::string Description = WidenedDescription(L.substr(Head.size()));
    auto [Known, New] = Described.emplace(Entry, Description);
    if (New) {
      Options.push_back(BootOption(Entry, Description));
    } else if (Known->second != Description) {
      Problem = "Boot" + std::string(Entry) + " is described twice, and differently";
      return Took::Bad;
    }
    Order.push_back(strtoul(std::string(Entry).c_str(), nullptr, 16));
    C.NextLine();
  }
  T.variables.push_back(VariableJson("BootOrder", "global", "uint16", std::move(Order)));
  for (json &Option : Options) T.variables.push_back(std::move(Option));
  return Took::Yes;
}

Took ReadGroupOrderLine(DumpCursor &C, TwinParts &T, std::string &Problem) {
  static const struct {
    const char *name;
    uint8_t base;
  } kOrders[] = {{"UefiBootGroupOrder", BM_MENU_TYPE_UEFI_MIN}, {"LegacyBootGroupOrder", BM_MENU_TYPE_LEGACY_MIN}};
  std::string_view L = C.Line();
  for (const auto &Order : kOrders) {
    std::string Head = std::string(Order.name) + " =";
    if (L.substr(0, Head.size()) != Head || L.back() != ';') continue;
    json Codes = json::array();
    std::string_view Groups = L.substr(Head.size(), L.size() - Head.size() - 1);
    while (!Groups.empty()) {
      size_t End = Groups.find(' ', 1);
      std::string_view Group = Groups.substr(1, End == std::string_view::npos ? End : End - 1);
      unsigned K = 0;
      while (K < kBootGroups && Group != kGroupNames[K]) K++;
      if (Groups[0] != ' ' || K == kBootGroups) {
        Problem = "'" + std::string(Group) + "' is not a boot group (HDD, ODD, USB_DISK, USB_ODD, PXE or OTHERS)";
        return Took::Bad;
      }
      Codes.push_back(Order.base + K);
      Groups = End == std::string_view::npos ? std::string_view() : Groups.substr(End);
    }
    if (Codes.empty()) {
      Problem = std::string(Order.name) + " lists no group: its groups are all of the other family, which a dump "
                "does not show; remove the line to import the twin without it";
      return Took::Bad;
    }
    T.variables.push_back(VariableJson(Order.name, "kel", "uint8", std::move(Codes)));
    C.NextLine();
    return Took::Yes;
  }
  return Took::No;
}

// "PlatformLang = CODE;(" and "CODES)\n", either alone when its variable
// cannot be read: the codes alone only as the dump's last line.
Took ReadLanguageLine(DumpCursor &C, TwinParts &T, std::string &Problem) {
  std::string_view L = C.Line();
  if (L.substr(0, kLanguageHead.size()) != kLanguageHead) {
    if (!C.LastLine() || L.empty() || L.back() != ')' || !IsLanguageList(L.substr(0, L.size() - 1))) return Took::No;
    T.variables.push_back(TextVariable("PlatformLangCodes", L.substr(0, L.size() - 1)));
    C.NextLine();
    return Took::Yes;
  }
  size_t Open = L.find(";(", kLanguageHead.size());
  if (Open == std::string_view::npos) {
    Problem = "expected ';(' after the language code";
    return Took::Bad;
  }
  std::string_view Codes = L.substr(Open + 2);
  if (!Codes.empty() && Codes.back() != ')') {
    Problem = "expected ')' at the end of the offered language codes";
    return Took::Bad;
  }
  if (Codes.empty() && !C.LastLine()) {
    Problem = "the language line lacks the offered codes, which happens only on a dump's last line";
    return Took::Bad;
  }
  T.variables.push_back(TextVariable("PlatformLang", L.substr(kLanguageHead.size(), Open - kLanguageHead.size())));
  if (!Codes.empty()) T.variables.push_back(TextVariable("PlatformLangCodes", Codes.substr(0, Codes.size() - 1)));
  C.NextLine();
  return Took::Yes;
}

bool IsBootOptionFailure(std::string_view Line) { return Line == "Getvariable failed"; }

} // namespace kelsim
