// SPDX-License-Identifier: MIT
// The boot part of `kelsim show`: the boot order decoded through the boot
// options it names, then every boot option of the store.
#include <set>

#include "emulator/load_option.h"
#include "show.h"

namespace kelsim {

// "active", "inactive", ", hidden" and the description; or why there is none.
static std::string OptionSummary(const Variable *V) {
  if (!V) return "missing";
  LoadOption Option;
  std::string Description;
  if (!DecodeLoadOption(V->data, Option) || !Ucs2ToUtf8(Option.description, Description))
    return "not a load option (" + std::to_string(V->data.size()) + " bytes)";
  std::string Flags = (Option.attributes & kLoadOptionActive) ? "active" : "inactive";
  if (Option.attributes & kLoadOptionHidden) Flags += ", hidden";
  Flags.resize(16, ' ');
  return Flags + Description;
}

static void ShowOrder(const Machine &M, std::set<std::string> &Listed, std::string &Out) {
  const Variable *Order = FindVariable(M, "BootOrder", kEfiGlobalVariableGuid);
  if (!Order) {
    Out += "Boot order (BootOrder): not set\n";
    return;
  }
  std::vector<unsigned> Numbers = BootOrderEntries(*Order);
  Out += "Boot order (BootOrder):";
  for (unsigned N : Numbers) Out += " " + BootOptionName(N).substr(4);
  Out += Order->data.size() % 2 ? " (odd trailing byte ignored)\n" : "\n";
  for (size_t K = 0; K < Numbers.size(); K++) {
    std::string Name = BootOptionName(Numbers[K]);
    Listed.insert(Name);
    Out += "  " + std::to_string(K + 1) + ". " + Name + "  " +
           OptionSummary(FindVariable(M, Name, kEfiGlobalVariableGuid)) + "\n";
  }
}

void ShowBoot(const Machine &M, std::string &Out) {
  std::set<std::string> Listed;
  ShowOrder(M, Listed, Out);
  std::string Options;
  size_t Count = 0;
  for (const Variable &V : M.variables) {
    if (!IsBootOption(V)) continue;
    Count++;
    Options += "  " + V.name + "  " + OptionSummary(&V) + (Listed.count(V.name) ? "" : "  (not in BootOrder)") + "\n";
  }
  Out += "Boot options: " + std::to_string(Count) + "\n" + Options;
}

} // namespace kelsim
