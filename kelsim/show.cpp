// SPDX-License-Identifier: MIT
// `kelsim show`: the firmware state as a person reads it. Passwords appear
// only as set or not set.
#include "show.h"

#include "KelSmiFlashInfo.h"
#include "emulator/machine_codec.h"

namespace kelsim {

// A stored text up to its NUL, with anything unprintable shown as '?'.
static std::string PrintableText(const std::vector<uint8_t> &Data) {
  std::string Text;
  for (uint8_t B : Data) {
    if (B == 0) break;
    Text.push_back(B >= 0x20 && B <= 0x7E ? (char)B : '?');
  }
  return Text;
}

// Base tells GroupOrderNames which family of group codes to name, so it must match the variable in
// Name. A variable that exists but yields no names leaves the line bare after the colon, which
// differs from "not set".
static void ShowGroupOrder(const Machine &M, const char *Label, const char *Name, unsigned Base, std::string &Out) {
  const Variable *V = FindVariable(M, Name, kKelVariableGuid);
  Out += std::string(Label) + " (" + Name + "):";
  if (!V) {
    Out += " not set\n";
    return;
  }
  for (const std::string &Group : GroupOrderNames(V->data, (uint8_t)Base)) Out += " " + Group;
  Out += "\n";
}

// Goes through PrintableText, so control bytes in the stored language cannot reach the terminal or
// break the line.
static void ShowLanguage(const Machine &M, const char *Label, const char *Name, std::string &Out) {
  const Variable *V = FindVariable(M, Name, kEfiGlobalVariableGuid);
  Out += std::string(Label) + " (" + Name + "): " + (V ? PrintableText(V->data) : std::string("not set")) + "\n";
}

static void ShowSecurity(const Machine &M, std::string &Out) {
  Out += std::string("Administrator password: ") + (M.passwords.admin.set ? "set" : "not set") + "\n";
  Out += std::string("Power-on password: ") + (M.passwords.poweron.set ? "set" : "not set") + "\n";
  Out += std::string("Flash: ") + (M.flash.locked ? "locked" : "unlocked");
  // The lock state is printed even when the query is not supported; the remark then tells the
  // reader that the tool's query would not answer with it.
  Out += M.flash.querySupported ? "\n" : " (the lock query is not supported)\n";
}

// The lines are gathered in List first because the count stands above them and is known only after
// the loop. Variables that IsToolVariable accepts are neither listed nor counted.
static void ShowOtherVariables(const Machine &M, std::string &Out) {
  std::string List;
  size_t Count = 0;
  for (const Variable &V : M.variables) {
    if (IsToolVariable(V)) continue;
    Count++;
    List += "  " + V.name + " (" + GuidName(V.guid) + ", attributes " + HexNumber(V.attributes) + ", " +
            std::to_string(V.data.size()) + " bytes" + (V.readOnly ? ", read-only" : "") + ")\n";
  }
  Out += "Other variables: " + std::to_string(Count) + "\n" + List;
}

// The parts append to the same string, so the order of the calls is the order on the screen. The
// blank lines between sections are added here; none follows ShowImportSources.
std::string ShowMachine(const Machine &M) {
  std::string Out;
  ShowImportSources(M, Out);
  ShowItems(M, Out);
  Out += "\n";
  ShowBoot(M, Out);
  ShowGroupOrder(M, "UEFI boot group order", "UefiBootGroupOrder", BM_MENU_TYPE_UEFI_MIN, Out);
  ShowGroupOrder(M, "Legacy boot group order", "LegacyBootGroupOrder", BM_MENU_TYPE_LEGACY_MIN, Out);
  Out += "\n";
  ShowLanguage(M, "Language", "PlatformLang", Out);
  ShowLanguage(M, "Languages offered", "PlatformLangCodes", Out);
  Out += "\n";
  ShowSecurity(M, Out);
  Out += "\n";
  ShowOtherVariables(M, Out);
  return Out;
}

} // namespace kelsim
