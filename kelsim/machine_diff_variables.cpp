// SPDX-License-Identifier: MIT
// The change list's variables, each in the form a person reads it: the boot
// order as option numbers with their descriptions, the boot options, the
// group orders by name, the languages as text, any other variable by size.
#include <set>

#include "KelSmiFlashInfo.h"
#include "emulator/load_option.h"
#include "emulator/machine_codec.h"
#include "machine_diff.h"

namespace kelsim {

using json = nlohmann::ordered_json;

namespace {

struct Shown {
  std::string text;
  json data;
};

std::string Bytes(size_t Count) { return std::to_string(Count) + (Count == 1 ? " byte" : " bytes"); }

// A boot option as `"Description" (active, hidden)`; in JSON its
// description and the two attributes that decide whether the tool lists it.
bool DescribeOption(const Variable &V, Shown &Out) {
  LoadOption Option;
  std::string Description;
  if (!DecodeLoadOption(V.data, Option) || !Ucs2ToUtf8(Option.description, Description)) return false;
  bool Active = Option.attributes & kLoadOptionActive, Hidden = Option.attributes & kLoadOptionHidden;
  Out.text = "\"" + Description + "\" (" + (Active ? "active" : "inactive") + (Hidden ? ", hidden)" : ")");
  Out.data = {{"description", Description}, {"active", Active}, {"hidden", Hidden}};
  return true;
}

Shown BootOptionShown(const Variable &V) {
  Shown S;
  if (!DescribeOption(V, S)) S = {Bytes(V.data.size()) + ", not a load option", BytesToHex(V.data)};
  return S;
}

// Each entry with the option it names in the same machine; in JSON as
// kelcfg-apply shows it: its number, description, and whether KelCfg keeps
// it unseen (a hidden or inactive option, or one that is no load option).
Shown BootOrderShown(const Machine &M, const Variable &V) {
  Shown S{"", json::array()};
  for (unsigned Number : BootOrderEntries(V)) {
    std::string Name = BootOptionName(Number);
    const Variable *Option = FindVariable(M, Name, kEfiGlobalVariableGuid);
    Shown Entry;
    if (!Option)
      Entry = {"(no such boot option)", {{"description", nullptr}, {"kept", false}}};
    else if (!DescribeOption(*Option, Entry))
      Entry = {"(not a load option)", {{"description", nullptr}, {"kept", true}}};
    S.text += (S.text.empty() ? "" : ", ") + Name.substr(4) + " " + Entry.text;
    bool Kept = Entry.data.contains("active")
                    ? !(Entry.data["active"].get<bool>() && !Entry.data["hidden"].get<bool>())
                    : Entry.data["kept"].get<bool>();
    S.data.push_back({{"number", Name.substr(4)}, {"description", Entry.data["description"]}, {"kept", Kept}});
  }
  if (S.text.empty()) S.text = "(no entries)";
  return S;
}

Shown GroupOrderShown(const Variable &V, uint8_t Base) {
  Shown S{"", json::array()};
  for (const std::string &Name : GroupOrderNames(V.data, Base)) {
    S.text += (S.text.empty() ? "" : " ") + Name;
    S.data.push_back(Name);
  }
  return S;
}

Shown TextShown(const Variable &V) {
  std::string Text = StoredText(V.data);
  return {Text, Text};
}

Shown BytesShown(const Variable &V) { return {Bytes(V.data.size()), BytesToHex(V.data)}; }

// The form of a variable of a given name; BootOrder's entries are shown
// through the boot options of the same machine.
Shown ShowVariable(const Machine &M, const Variable &V) {
  bool Global = SameGuid(V.guid, kEfiGlobalVariableGuid);
  if (IsBootOption(V)) return BootOptionShown(V);
  if (Global && V.name == "BootOrder") return BootOrderShown(M, V);
  if (Global && (V.name == "PlatformLang" || V.name == "PlatformLangCodes")) return TextShown(V);
  if (SameGuid(V.guid, kKelVariableGuid) && V.name == "UefiBootGroupOrder")
    return GroupOrderShown(V, BM_MENU_TYPE_UEFI_MIN);
  if (SameGuid(V.guid, kKelVariableGuid) && V.name == "LegacyBootGroupOrder")
    return GroupOrderShown(V, BM_MENU_TYPE_LEGACY_MIN);
  return BytesShown(V);
}

std::string Note(const Variable *A, const Variable *B, const Shown &Before, const Shown &After) {
  std::string Note;
  auto Add = [&](const std::string &Part) { Note += (Note.empty() ? "" : "; ") + Part; };
  if (!A || !B) return Note;
  if (A->attributes != B->attributes)
    Add("attributes " + HexNumber(A->attributes) + " -> " + HexNumber(B->attributes));
  if (A->readOnly != B->readOnly) Add(B->readOnly ? "now read-only" : "no longer read-only");
  if (A->data != B->data && Before.text == After.text)
    Add(IsBootOption(*A) ? "another device path or optional data" : "other bytes");
  return Note;
}

void AddVariableChange(const Machine &Before, const Machine &After, const std::string &Name, const EFI_GUID &Guid,
                       std::vector<Change> &Out) {
  const Variable *A = FindVariable(Before, Name, Guid), *B = FindVariable(After, Name, Guid);
  if ((!A && !B) || (A && B && A->data == B->data && A->attributes == B->attributes && A->readOnly == B->readOnly))
    return;
  Shown BeforeShown = A ? ShowVariable(Before, *A) : Shown{"not set", nullptr};
  Shown AfterShown = B ? ShowVariable(After, *B) : Shown{"not set", nullptr};
  const Variable &V = A ? *A : *B;
  Change C{"variable",
           IsToolVariable(V) ? Name : Name + " (" + GuidName(Guid) + ")",
           BeforeShown.text,
           AfterShown.text,
           BeforeShown.data,
           AfterShown.data,
           Note(A, B, BeforeShown, AfterShown)};
  Out.push_back(std::move(C));
}

} // namespace

void AddVariableChanges(const Machine &Before, const Machine &After, std::vector<Change> &Out) {
  AddVariableChange(Before, After, "BootOrder", kEfiGlobalVariableGuid, Out);
  std::set<std::string> Options;
  for (const Machine *M : {&Before, &After})
    for (const Variable &V : M->variables)
      if (IsBootOption(V)) Options.insert(V.name);
  for (const std::string &Name : Options) AddVariableChange(Before, After, Name, kEfiGlobalVariableGuid, Out);
  AddVariableChange(Before, After, "UefiBootGroupOrder", kKelVariableGuid, Out);
  AddVariableChange(Before, After, "LegacyBootGroupOrder", kKelVariableGuid, Out);
  AddVariableChange(Before, After, "PlatformLang", kEfiGlobalVariableGuid, Out);
  AddVariableChange(Before, After, "PlatformLangCodes", kEfiGlobalVariableGuid, Out);
  for (const Variable &V : Before.variables)
    if (!IsToolVariable(V)) AddVariableChange(Before, After, V.name, V.guid, Out);
  for (const Variable &V : After.variables)
    if (!IsToolVariable(V) && !FindVariable(Before, V.name, V.guid))
      AddVariableChange(Before, After, V.name, V.guid, Out);
}

} // namespace kelsim
