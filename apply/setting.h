// SPDX-License-Identifier: MIT
// The records kelcfg-apply works on: what the desired-state file asks for,
// what the firmware holds now, and what has to change.
#ifndef KELCFG_APPLY_SETTING_H
#define KELCFG_APPLY_SETTING_H

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

namespace kelapply {

enum class Kind { Item, BootOrder, UefiGroupOrder, LegacyGroupOrder, PlatformLang };

// One entry of the boot order as the firmware holds it.
struct BootEntry {
  unsigned number = 0;
  std::optional<std::string> description;
  bool kept = false;    // hidden or inactive: KelCfg neither shows nor drops it
  bool missing = false; // the order names a boot option that does not exist
};

// The whole boot order: what KelCfg prints, and from efivarfs the entries
// it keeps unseen, when they could be read (keptKnown).
struct BootEntries {
  std::vector<BootEntry> entries;
  bool keptKnown = false;
};

// Where the kernel shows the firmware's variables, read-only to root, each
// as a file NAME-GUID; the boot variables are of the UEFI global GUID.
constexpr char kEfivarsPath[] = "/sys/firmware/efi/efivars";
constexpr char kGlobalGuidText[] = "8be4df61-93ca-11d2-aa0d-00e098032b8c";

// Reads the boot order and its options from efivarfs under Root and puts
// the hidden and inactive entries in their places; keptKnown stays false
// when that cannot be done (kept_entries.cpp).
void AddKeptEntries(const std::string &Root, BootEntries &Order);

// One value in whatever form its kind takes: numbers for setup items (one,
// or an ordered list's elements) and boot option numbers, words for group
// names and the language.
struct Value {
  bool absent = false; // the firmware has no such variable (yet)
  std::vector<uint64_t> numbers;
  std::vector<std::string> words;
  // A boot order read from the firmware: its entries with descriptions,
  // and the kept ones. What the comparisons look at is numbers alone.
  std::optional<BootEntries> boot;
};

// One line of the desired-state file.
struct Setting {
  Kind kind = Kind::Item;
  std::string name;
  unsigned line = 0;
  Value value;
};

// What the firmware holds for one setting, as KelCfg's batch read shows it.
struct Current {
  bool found = false;
  bool list = false;  // an ordered-list item
  unsigned width = 0; // an ordered list's element width in bytes
  Value value;
  std::vector<std::string> codes; // the languages the firmware offers
  std::vector<uint64_t> missing;  // boot order entries whose option does not exist
};

struct Change {
  const Setting *setting = nullptr;
  bool list = false;
  Value before;
};

// A name the firmware lacks, or a value its validation would refuse.
struct Problem {
  const Setting *setting = nullptr;
  std::string value;   // empty for a name that is not found
  std::string allowed; // what the firmware would take instead
};

const char *KindName(Kind K);
// The kind a line's name gives it: one of the four special names, or an item.
Kind KindOf(const std::string &Name);
// The value as the diff and the JSON report show it.
std::string ValueText(Kind K, bool List, const Value &V);
bool SameValue(Kind K, const Value &A, const Value &B);

} // namespace kelapply

#endif
