// SPDX-License-Identifier: MIT
// `kelsim show --json`: the object `kelcfg-apply --show --json` prints, taken
// from the machine itself. Where KelCfg's output cannot show something (the
// hidden and inactive boot order entries), the machine knows it; where
// KelCfg shows something in its own way (equal neighbouring options once,
// group codes of the other family left out), the object shows it so too.
#include "KelSmiFlashInfo.h"
#include "emulator/load_option.h"
#include "lines/boot_groups.h"
#include "lines/numbers.h"
#include "lines/variable_lines.h"
#include "show.h"

namespace kelsim {

using json = nlohmann::ordered_json;

namespace {

// A catalogue area that the machine overrides with nothing gives no texts.
bool AreaMissing(const AreaOverride &A) { return A.present && (A.failSize || A.bytes.empty()); }

const char *KindName(const Item &I) {
  switch (I.opcode) {
  case OPTION_OPCODE_ONE_OF: return "oneof";
  case OPTION_OPCODE_CHECKBOX: return "checkbox";
  case OPTION_OPCODE_NUMERIC: return "numeric";
  case OPTION_OPCODE_ORDERED_LIST: return "orderedlist";
  default: return "other";
  }
}

json OptionText(const Machine &M, const Item &I, size_t K) {
  if (!HasOptionTexts(I) || AreaMissing(M.areas.optionStrings) || K == 0 || K - 1 >= I.optionStrings.size())
    return nullptr;
  return I.optionStrings[K - 1];
}

json Options(const Machine &M, const Item &I) {
  json Out = json::array();
  if (IsOrderedList(I)) {
    // The elements it may hold, in its current order, each with the text
    // of the first option of its value.
    for (uint64_t E : I.value) {
      size_t K = 1;
      while (K < I.values.size() && I.values[K] != E) K++;
      Out.push_back({{"value", E}, {"text", K < I.values.size() ? OptionText(M, I, K) : json()}});
    }
    return Out;
  }
  for (size_t K = 1; K < I.values.size(); K++)
    if (K == 1 || I.values[K] != I.values[K - 1])
      Out.push_back({{"value", I.values[K]}, {"text", OptionText(M, I, K)}});
  return Out;
}

json ItemJson(const Machine &M, const Item &I) {
  std::string Kind = KindName(I);
  json J = {{"name", I.name}, {"kind", Kind}};
  if (IsOrderedList(I))
    J["value"] = I.value;
  else
    J["value"] = I.value.empty() ? 0 : I.value[0];
  if (Kind == "oneof" || Kind == "checkbox" || Kind == "orderedlist") J["options"] = Options(M, I);
  if (Kind == "numeric" && I.values.size() >= 3) {
    J["min"] = I.values[1];
    J["max"] = I.values[2];
  }
  J["text"] = AreaMissing(M.areas.texts) ? json() : json(I.text);
  return J;
}

// Null where the firmware has no boot order; an entry whose boot option
// does not exist is marked missing, as KelCfg shows it.
json BootOrderJson(const Machine &M) {
  const Variable *Order = FindVariable(M, "BootOrder", kEfiGlobalVariableGuid);
  if (!Order) return nullptr;
  json Entries = json::array();
  for (unsigned Number : BootOrderEntries(*Order)) {
    const Variable *V = FindVariable(M, BootOptionName(Number), kEfiGlobalVariableGuid);
    if (!V) {
      Entries.push_back({{"number", kellines::BootOptionText(Number)},
                         {"description", nullptr},
                         {"kept", false},
                         {"missing", true}});
      continue;
    }
    LoadOption Option;
    std::string Description;
    bool Decoded = DecodeLoadOption(V->data, Option) && Ucs2ToUtf8(Option.description, Description);
    bool Shown = Decoded && (Option.attributes & kLoadOptionActive) && !(Option.attributes & kLoadOptionHidden);
    Entries.push_back({{"number", kellines::BootOptionText(Number)},
                       {"description", Decoded ? json(Description) : json()},
                       {"kept", !Shown}});
  }
  return {{"entries", Entries}, {"kept_known", true}};
}

json GroupsJson(const Machine &M, const char *Name, unsigned Base) {
  const Variable *V = FindVariable(M, Name, kKelVariableGuid);
  if (!V) return nullptr;
  json Names = json::array();
  for (uint8_t Code : V->data)
    if (Code >= Base && Code < Base + kellines::kBootGroupCount)
      Names.push_back(kellines::kBootGroupNames[Code - Base]);
  return Names;
}

json LanguageJson(const Machine &M) {
  const Variable *Lang = FindVariable(M, "PlatformLang", kEfiGlobalVariableGuid);
  const Variable *Codes = FindVariable(M, "PlatformLangCodes", kEfiGlobalVariableGuid);
  if (!Lang && !Codes) return nullptr;
  json Offered;
  if (Codes) {
    Offered = json::array();
    std::string List = StoredText(Codes->data);
    for (std::string_view Code : kellines::LanguageCodes(List)) Offered.push_back(std::string(Code));
  }
  return {{"value", Lang ? json(StoredText(Lang->data)) : json()}, {"offered", Offered}};
}

} // namespace

json ShowMachineJson(const Machine &M) {
  json Out = {{"settings", json::array()}, {"unknown", json::array()}};
  for (const Item &I : M.items) Out["settings"].push_back(ItemJson(M, I));
  Out["boot_order"] = BootOrderJson(M);
  Out["uefi_boot_group_order"] = GroupsJson(M, "UefiBootGroupOrder", BM_MENU_TYPE_UEFI_MIN);
  Out["legacy_boot_group_order"] = GroupsJson(M, "LegacyBootGroupOrder", BM_MENU_TYPE_LEGACY_MIN);
  Out["platform_lang"] = LanguageJson(M);
  Out["error"] = nullptr;
  return Out;
}

} // namespace kelsim
