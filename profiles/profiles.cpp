// SPDX-License-Identifier: MIT
// The built-in machine profiles that `kelsim new --profile NAME` offers, and
// loading a profile by name or file.
#include "profiles.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "KelSmiFlashInfo.h"
#include "demo_profile.h"
#include "emulator/machine_file.h"
#include "profile_builder.h"

namespace kelsim {

using nlohmann::json;

// Resolves a profile name to a JSON document or a loaded machine through one table of built-ins.
// FindBuiltin matches the name and splits off its argument, the entry's build function makes the
// document, and LoadProfile parses that or, when no entry matches, reads a machine file. Help and
// error texts come from the same table. This limit is also spelled out in the synthetic entry's
// description, so the two must change together.
constexpr unsigned long kMaxSyntheticItems = 1000000;

// DescribeBuiltinProfiles compares this with the written name, so it must equal that exactly for
// help to mark the default.
const char kDefaultProfile[] = "demo";

namespace {

struct BuiltinProfileEntry {
  const char *name;
  const char *argument; // what follows "name:" (as help shows it), or null for none
  const char *description;
  bool (*build)(const std::string &Argument, json &Out, std::string &Error);
};

} // namespace

static bool Demo(const std::string &, json &Out, std::string &) {
  Out = DemoProfile();
  return true;
}

static bool Minimal(const std::string &, json &Out, std::string &) {
  // The braces give a JSON array, as the elements are objects and not pairs led by a string.
  json Items = {
      OneOfItem("QuietBoot", "Quiet Boot", 1, 1, {{0, "Disabled"}, {1, "Enabled"}}),
      NumericItem("BootTimeout", "Setup Prompt Timeout (seconds)", 2, 5, 0, 0xFFFF),
  };
  Out = ProfileDocument(Items, json::array());
  return true;
}

// Values are multiples of Step, numbered from zero: Choices("Level", 2, 0x100) gives 0 "Level 0"
// and 0x100 "Level 1".
static OptionList Choices(const char *Stem, unsigned Count, uint64_t Step) {
  OptionList List;
  for (unsigned K = 0; K < Count; K++) List.push_back({K * Step, std::string(Stem) + " " + std::to_string(K)});
  return List;
}

// Item I of a synthetic machine: a fixed cycle of kinds and widths, so that a
// benchmark sees the same catalogue every time, ordered lists included.
static json SyntheticItem(unsigned long I) {
  char Stem[32];
  snprintf(Stem, sizeof Stem, "Synth%05lu", I);
  std::string Name = Stem;
  std::string Text = "Synthetic setting " + std::to_string(I);
  // I % 10 fixes I % 5, so each case has its own constant count: 2 for case 0, 5 for case 3, 6 for
  // case 4.
  unsigned Options = 2 + (unsigned)(I % 5);
  switch (I % 10) {
  case 0:
  case 3:
  case 6: return OneOfItem(Name + "Mode", Text, 1, 0, Choices("Mode", Options, 1));
  case 1: return CheckboxItem(Name + "Enable", Text, 1, I % 2);
  case 2: return NumericItem(Name + "Value", Text, 2, 100, 0, 1000);
  case 4: return OrderedListItem(Name + "Order", Text, 1, Choices("Device", Options + 1, 1));
  // The default is the second option's value, so this case needs at least two options; it has
  // exactly two.
  case 5: return OneOfItem(Name + "Level", Text, 2, 0x100, Choices("Level", Options, 0x100));
  case 7: return NumericItem(Name + "Limit", Text, 4, 0x10000, 0x1000, 0x100000);
  case 8: return OrderedListItem(Name + "Priority", Text, 2, Choices("Port", 3, 0x101));
  default: return NumericItem(Name + "Address", Text, 8, 0x100000000ULL, 0, 0xFFFFFFFFFFFFFFFFULL);
  }
}

static bool Synthetic(const std::string &Count, json &Out, std::string &Error) {
  char *End = nullptr;
  // strtoul would accept leading blanks and a sign, so the first character must be a digit.
  // Otherwise N is 0 and End stays null.
  unsigned long N = Count.empty() || Count[0] < '0' || Count[0] > '9' ? 0 : strtoul(Count.c_str(), &End, 10);
  // N == 0 has to be tested first, since End may be null then. "12x" fails on the rest after the
  // digits, and an overflowing count comes back as ULONG_MAX, above the limit.
  if (N == 0 || *End != '\0' || N > kMaxSyntheticItems) {
    Error = "profile synthetic:" + Count + ": the item count must be a number from 1 to " +
            std::to_string(kMaxSyntheticItems);
    return false;
  }
  json Items = json::array();
  for (unsigned long I = 0; I < N; I++) Items.push_back(SyntheticItem(I));
  Out = ProfileDocument(std::move(Items), json::array());
  return true;
}

// Every built-in profile, in the order help lists them.
static const std::vector<BuiltinProfileEntry> &BuiltinProfiles() {
  // Built on first use and kept until the program ends, so the entry pointers FindBuiltin returns
  // stay valid.
  static const std::vector<BuiltinProfileEntry> kProfiles = {
      {"demo", nullptr, "a two-socket server", Demo},
      {"minimal", nullptr, "two items, no variables", Minimal},
      {"synthetic", "N", "N items, N from 1 to 1000000", Synthetic},
  };
  return kProfiles;
}

static std::string WrittenName(const BuiltinProfileEntry &P) {
  return P.argument ? std::string(P.name) + ":" + P.argument : P.name;
}

// The profile Name asks for, with what follows its colon; null for none.
static const BuiltinProfileEntry *FindBuiltin(const std::string &Name, std::string &Argument) {
  for (const BuiltinProfileEntry &P : BuiltinProfiles()) {
    std::string Stem = P.argument ? std::string(P.name) + ":" : P.name;
    // With an argument, the name and colon must be a prefix: "synthetic:200" yields "200", and
    // "synthetic:" matches with an empty argument that Synthetic then refuses. Plain "synthetic"
    // matches nothing.
    if (P.argument ? Name.compare(0, Stem.size(), Stem) == 0 : Name == Stem) {
      Argument = Name.substr(Stem.size());
      return &P;
    }
  }
  return nullptr;
}

// The names as users write them ("demo", "synthetic:N"), separated by ", "
// and by Last before the last one.
static std::string BuiltinProfileNames(const char *Last) {
  const std::vector<BuiltinProfileEntry> &All = BuiltinProfiles();
  std::string Names;
  // With " and " as Last, three entries read "demo, minimal and synthetic:N".
  for (size_t K = 0; K < All.size(); K++)
    Names += (K == 0 ? "" : K + 1 < All.size() ? ", " : Last) + WrittenName(All[K]);
  return Names;
}

std::string DescribeBuiltinProfiles() {
  std::string Text;
  for (const BuiltinProfileEntry &P : BuiltinProfiles()) {
    std::string Default = WrittenName(P) == kDefaultProfile ? "the default: " : "";
    Text += (Text.empty() ? "" : ", ") + WrittenName(P) + " (" + Default + P.description + ")";
  }
  return Text;
}

// Also false when the name matches but its build function refuses the argument; Error then holds
// that function's message.
bool BuiltinProfile(const std::string &Name, json &Out, std::string &Error) {
  std::string Argument;
  const BuiltinProfileEntry *P = FindBuiltin(Name, Argument);
  if (P != nullptr) return P->build(Argument, Out, Error);
  Error = "no built-in profile '" + Name + "' (there are " + BuiltinProfileNames(" and ") + ")";
  return false;
}

bool LoadProfile(const std::string &Profile, Machine &M, std::string &Error) {
  std::string Argument;
  const BuiltinProfileEntry *P = FindBuiltin(Profile, Argument);
  if (P == nullptr) {
    // This tests existence only; a file that exists but can't be read goes on to LoadMachineFile.
    if (access(Profile.c_str(), F_OK) != 0) {
      Error = "no built-in profile or profile file '" + Profile + "' (built-in: " + BuiltinProfileNames(", ") + ")";
      return false;
    }
    return LoadMachineFile(Profile, M, Error);
  }
  json Doc;
  // A failed build stops here, with its own Error and M untouched.
  return P->build(Argument, Doc, Error) && ParseOwnedMachine(Doc, "profile " + Profile, M, Error);
}

} // namespace kelsim
