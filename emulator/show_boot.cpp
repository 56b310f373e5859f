// The boot part of `kelsim show`: the boot order decoded through the boot
// options it names, then every boot option of the store.
#include <stdio.h>

#include <set>

#include "load_option.h"
#include "machine_codec.h"
#include "show.h"

namespace kelsim {

// Prints the boot order as a numbered list with each option decoded, then the boot options in the
// store. ShowOrder must run first: it fills the set of names by which ShowBoot marks the options
// that BootOrder leaves out. Both lists describe an option through OptionSummary.
static std::string OptionName(unsigned Number) {
  char Name[16];
  snprintf(Name, sizeof Name, "Boot%04X", Number & 0xFFFF);
  return Name;
}

// "active", "inactive", ", hidden" and the description; or why there is none.
static std::string OptionSummary(const Variable *V) {
  if (!V) return "missing";
  LoadOption Option;
  std::string Description;
  if (!DecodeLoadOption(V->data, Option) || !Ucs2ToUtf8(Option.description, Description))
    return "not a load option (" + std::to_string(V->data.size()) + " bytes)";
  std::string Flags = (Option.attributes & kLoadOptionActive) ? "active" : "inactive";
  if (Option.attributes & kLoadOptionHidden) Flags += ", hidden";
  // Sixteen is the length of "inactive, hidden", the longest flag text, so nothing is cut and the
  // descriptions line up.
  Flags.resize(16, ' ');
  return Flags + Description;
}

static std::vector<unsigned> BootOrderOf(const Variable &V) {
  std::vector<unsigned> Order;
  // Numbers are stored low byte first: 01 00 0A 00 gives 0x0001 and 0x000A. Testing K + 1 skips an
  // odd last byte and copes with empty data.
  for (size_t K = 0; K + 1 < V.data.size(); K += 2) Order.push_back(V.data[K] | V.data[K + 1] << 8);
  return Order;
}

static void ShowOrder(const Machine &M, std::set<std::string> &Listed, std::string &Out) {
  const Variable *Order = FindVariable(M, "BootOrder", kEfiGlobalVariableGuid);
  if (!Order) {
    Out += "Boot order (BootOrder): not set\n";
    return;
  }
  std::vector<unsigned> Numbers = BootOrderOf(*Order);
  Out += "Boot order (BootOrder):";
  for (unsigned N : Numbers) Out += " " + OptionName(N).substr(4);
  Out += Order->data.size() % 2 ? " (odd trailing byte ignored)\n" : "\n";
  // A number that occurs twice is printed twice, and one without a variable still takes its place,
  // shown as missing.
  for (size_t K = 0; K < Numbers.size(); K++) {
    std::string Name = OptionName(Numbers[K]);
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
  // The count is printed above the list, which is why the lines are gathered in Options first.
  Out += "Boot options: " + std::to_string(Count) + "\n" + Options;
}

} // namespace kelsim
