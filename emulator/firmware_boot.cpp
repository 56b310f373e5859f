// SPDX-License-Identifier: MIT
#include "firmware_boot.h"

#include <stdlib.h>

#include <algorithm>
#include <optional>

#include "KelSmiFlashInfo.h"
#include "load_option.h"

namespace kelsim {

namespace {

void AddVariable(Machine &M, const std::string &Name, const EFI_GUID &Guid, std::vector<uint8_t> Data) {
  Variable V;
  V.name = Name;
  V.guid = Guid;
  V.attributes = kStandardAttributes;
  V.data = std::move(Data);
  M.variables.push_back(std::move(V));
}

unsigned OptionNumber(const Variable &V) { return (unsigned)strtoul(V.name.c_str() + 4, nullptr, 16); }

// A found option joins the store before the first option of a higher
// number, so that a store kept in number order stays so.
void InsertBootOption(Machine &M, const Variable &Option) {
  auto Place = M.variables.end();
  for (auto It = M.variables.begin(); It != M.variables.end(); ++It) {
    if (!IsBootOption(*It)) continue;
    if (OptionNumber(*It) > OptionNumber(Option)) {
      Place = It;
      break;
    }
    Place = It + 1;
  }
  M.variables.insert(Place, Option);
}

void FindBootOptions(Machine &M, const Machine &Devices) {
  for (const Variable &V : Devices.variables)
    if (IsBootOption(V) && !FindVariable(M, V.name, V.guid)) InsertBootOption(M, V);
}

void RebuildBootOrder(Machine &M) {
  if (FindVariable(M, "BootOrder", kEfiGlobalVariableGuid)) return;
  std::vector<unsigned> Numbers;
  for (const Variable &V : M.variables)
    if (IsBootOption(V)) Numbers.push_back(OptionNumber(V));
  if (Numbers.empty()) return;
  std::sort(Numbers.begin(), Numbers.end());
  std::vector<uint8_t> Data;
  for (unsigned N : Numbers) {
    Data.push_back((uint8_t)N);
    Data.push_back((uint8_t)(N >> 8));
  }
  AddVariable(M, "BootOrder", kEfiGlobalVariableGuid, Data);
}

void RebuildGroupOrder(Machine &M, const char *Name, uint8_t First) {
  if (FindVariable(M, Name, kKelVariableGuid)) return;
  AddVariable(M, Name, kKelVariableGuid, StandardGroupOrder(First));
}

void RebuildLanguage(Machine &M) {
  const Variable *Codes = FindVariable(M, "PlatformLangCodes", kEfiGlobalVariableGuid);
  if (!Codes) return;
  std::string List = StoredText(Codes->data);
  Variable *Lang = FindVariable(M, "PlatformLang", kEfiGlobalVariableGuid);
  if (Lang && LanguageListOffers(List, StoredText(Lang->data))) return;
  std::string First = List.substr(0, List.find(';'));
  std::vector<uint8_t> Data(First.begin(), First.end());
  Data.push_back(0);
  if (Lang) {
    Lang->data = Data;
  } else {
    AddVariable(M, "PlatformLang", kEfiGlobalVariableGuid, Data);
  }
}

void EraseVariable(Machine &M, const char *Name) {
  Variable *V = FindVariable(M, Name, kEfiGlobalVariableGuid);
  if (V != nullptr) M.variables.erase(M.variables.begin() + (V - M.variables.data()));
}

bool OptionActive(const Variable &Option) {
  return Option.data.size() >= 4 && (Option.data[0] & kLoadOptionActive) != 0;
}

// The option the firmware starts: BootNext's, once (the firmware deletes
// BootNext as it takes it), else the first active option of the boot order.
// BootCurrent names it, read-only, for the running system alone.
void ChooseBootCurrent(Machine &M) {
  const EFI_GUID &Global = kEfiGlobalVariableGuid;
  std::optional<unsigned> Chosen;
  if (const Variable *Next = FindVariable(M, "BootNext", Global)) {
    unsigned Number = Next->data.size() == 2 ? (unsigned)(Next->data[0] | Next->data[1] << 8) : 0x10000;
    if (Number < 0x10000 && FindVariable(M, BootOptionName(Number), Global)) Chosen = Number;
    EraseVariable(M, "BootNext");
  }
  const Variable *Order = FindVariable(M, "BootOrder", Global);
  for (unsigned Number : Order != nullptr && !Chosen ? BootOrderEntries(*Order) : std::vector<unsigned>()) {
    const Variable *Option = FindVariable(M, BootOptionName(Number), Global);
    if (Option != nullptr && OptionActive(*Option)) {
      Chosen = Number;
      break;
    }
  }
  EraseVariable(M, "BootCurrent");
  if (!Chosen) return;
  AddVariable(M, "BootCurrent", Global, {(uint8_t)*Chosen, (uint8_t)(*Chosen >> 8)});
  M.variables.back().attributes = kRuntimeReadOnlyAttributes;
  M.variables.back().readOnly = true;
}

} // namespace

void BootMachine(Machine &M, const Machine *Devices) {
  if (Devices) FindBootOptions(M, *Devices);
  RebuildBootOrder(M);
  RebuildGroupOrder(M, "UefiBootGroupOrder", BM_MENU_TYPE_UEFI_MIN);
  RebuildGroupOrder(M, "LegacyBootGroupOrder", BM_MENU_TYPE_LEGACY_MIN);
  RebuildLanguage(M);
  ChooseBootCurrent(M);
}

} // namespace kelsim
