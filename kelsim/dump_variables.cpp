// SPDX-License-Identifier: MIT
// The variable lines at the end of a dump, read back into the variables
// they show: BootOrder with a boot option for each entry it lists, the two
// group orders and the platform language. A dump lists only the active,
// visible boot options and the groups of each order's own family; what it
// leaves out cannot come back.
#include <map>
#include <vector>

#include "KelSmiFlashInfo.h"
#include "dump_reader.h"
#include "emulator/load_option.h"
#include "emulator/machine.h"
#include "emulator/machine_codec.h"
#include "lines/numbers.h"
#include "lines/variable_lines.h"

namespace kelsim {

using nlohmann::json;

namespace {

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

json BootOption(std::string_view Entry, const std::string &Description) {
  return VariableJson(("Boot" + std::string(Entry)).c_str(), "global", "loadOption",
                      {{"attributes", kLoadOptionActive}, {"description", Description}});
}

json TextVariable(const char *Name, std::string_view Text) {
  std::vector<uint8_t> Data(Text.begin(), Text.end());
  Data.push_back(0);
  return VariableJson(Name, "global", "hex", BytesToHex(Data));
}

} // namespace

Took ReadBootOrderLines(DumpCursor &C, TwinParts &T, std::string &Problem) {
  std::vector<unsigned> Entries;
  if (!kellines::ReadBootOrderLine(C.Line(), Entries)) return Took::No;
  if (Entries.empty()) {
    Problem = "the boot order lists no boot option: every entry of BootOrder is hidden or inactive, which a dump "
              "does not show; remove the line to import the twin without a boot order";
    return Took::Bad;
  }
  json Order = json::array();
  json Options = json::array();
  std::map<unsigned, std::string> Described; // by option number
  C.NextLine();
  for (unsigned Number : Entries) {
    std::string Entry = kellines::BootOptionText(Number);
    std::string_view L = C.AtEnd() ? std::string_view() : C.Line(), Shown;
    if (IsBootOptionFailure(L)) {
      Problem = kBootOptionFailure;
      return Took::Bad;
    }
    if (!kellines::ReadBootDescription(L, Number, Shown)) {
      Problem = "expected the description line of Boot" + Entry + " (;Boot" + Entry + " = DESCRIPTION)";
      return Took::Bad;
    }
    // An entry whose boot option does not exist stays in the order, as it
    // stood on the server, with no option made for it.
    if (Shown == kellines::kNoSuchBootOption) {
      Order.push_back(Number);
      C.NextLine();
      continue;
    }
    std::string Description = WidenedDescription(Shown);
    auto [Known, New] = Described.emplace(Number, Description);
    if (New) {
      Options.push_back(BootOption(Entry, Description));
    } else if (Known->second != Description) {
      Problem = "Boot" + Entry + " is described twice, and differently";
      return Took::Bad;
    }
    Order.push_back(Number);
    C.NextLine();
  }
  T.variables.push_back(VariableJson("BootOrder", "global", "uint16", std::move(Order)));
  for (json &Option : Options) T.variables.push_back(std::move(Option));
  return Took::Yes;
}

Took ReadGroupOrderLine(DumpCursor &C, TwinParts &T, std::string &Problem) {
  kellines::GroupOrderLine Line;
  Took Read = kellines::ReadGroupOrderLine(C.Line(), Line, Problem);
  if (Read != Took::Yes) return Read;
  uint8_t Base = Line.legacy ? BM_MENU_TYPE_LEGACY_MIN : BM_MENU_TYPE_UEFI_MIN;
  json Codes = json::array();
  for (size_t Position : Line.positions) Codes.push_back(Base + Position);
  if (Codes.empty()) {
    Problem = std::string(Line.name) + " lists no group: its groups are all of the other family, which a dump "
                                       "does not show; remove the line to import the twin without it";
    return Took::Bad;
  }
  T.variables.push_back(VariableJson(Line.name, "kel", "uint8", std::move(Codes)));
  C.NextLine();
  return Took::Yes;
}

// "PlatformLang = CODE;(" and "CODES)\n", either alone when its variable
// cannot be read: the codes alone only as the dump's last line.
Took ReadLanguageLine(DumpCursor &C, TwinParts &T, std::string &Problem) {
  kellines::LanguageLine Line;
  Took Read = kellines::ReadLanguageLine(C.Line(), Line, Problem);
  if (Read != Took::Yes) return Read;
  if (!Line.hasLanguage && !C.LastLine()) return Took::No;
  if (!Line.hasCodes && !C.LastLine()) {
    Problem = "the language line lacks the offered codes, which happens only on a dump's last line";
    return Took::Bad;
  }
  if (Line.hasLanguage) T.variables.push_back(TextVariable("PlatformLang", Line.language));
  if (Line.hasCodes) T.variables.push_back(TextVariable("PlatformLangCodes", Line.codes));
  C.NextLine();
  return Took::Yes;
}

bool IsBootOptionFailure(std::string_view Line) { return Line == "Getvariable failed"; }

} // namespace kelsim
