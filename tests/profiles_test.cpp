// SPDX-License-Identifier: MIT
// The built-in profiles and `kelsim show`, as a user of `kelsim new` sees them.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "emulator/load_option.h"
#include "emulator/machine_file.h"
#include "emulator/machine_save.h"
#include "profiles/profiles.h"
#include "kelsim/show.h"

namespace {

using kelsim::Machine;
using nlohmann::json;

// Turns a profile name into a machine in two steps, BuiltinProfile for the JSON document and
// ParseMachine for the machine, then checks that machine in memory or as the text of ShowMachine.
// The helpers above the tests load a profile, reduce its items to pairs of opcode and data type,
// and look up variables. Each test builds its own machine, so the tests can run in any order. The
// loader reports a failed step without stopping, so a test with a bad profile goes on with
// whatever the machine holds by then.
Machine Profile(const std::string &Name) {
  json Doc;
  std::string Error;
  Machine M;
  EXPECT_TRUE(kelsim::BuiltinProfile(Name, Doc, Error)) << Error;
  EXPECT_TRUE(kelsim::ParseMachine(Doc, Name, M, Error)) << Error;
  return M;
}

// The set folds repeated pairs together, so the lookups below scan distinct combinations instead
// of all items.
std::set<std::pair<int, int>> KindsAndWidths(const Machine &M) {
  std::set<std::pair<int, int>> Seen;
  for (const kelsim::Item &I : M.items) Seen.insert({I.opcode, I.dataType});
  return Seen;
}

bool HasKind(const std::set<std::pair<int, int>> &Seen, int Opcode) {
  for (const auto &S : Seen)
    if (S.first == Opcode) return true;
  return false;
}

bool HasWidth(const std::set<std::pair<int, int>> &Seen, int DataType) {
  for (const auto &S : Seen)
    if (S.second == DataType) return true;
  return false;
}

// Kinds and widths are looked up separately: a pair (0x05, 0) satisfies both opcode 0x05 and width
// 0, and no particular combination of the two is demanded.
void ExpectRealisticCatalogue(const Machine &M) {
  std::set<std::string> Names;
  for (const kelsim::Item &I : M.items) {
    // insert() gives false in second when the name is already there, so each repeat is reported by
    // name and the loop goes on.
    EXPECT_TRUE(Names.insert(I.name).second) << "duplicate " << I.name;
    EXPECT_LE(I.name.size(), 63u);
  }
  auto Seen = KindsAndWidths(M);
  for (int Opcode : {0x05, 0x06, 0x07, 0x23}) EXPECT_TRUE(HasKind(Seen, Opcode)) << Opcode;
  for (int DataType : {0, 1, 2, 3}) EXPECT_TRUE(HasWidth(Seen, DataType)) << DataType;
}

// The non-const reference keeps a temporary machine from being passed, so a caller must hold it in
// a variable while it reads the result. Callers check for null before they use the pointer.
const kelsim::Variable *Find(Machine &M, const char *Name, const EFI_GUID &Guid) {
  return kelsim::FindVariable(M, Name, Guid);
}

TEST(Profiles, DemoIsATwoSocketServerWithEveryKindOfItem) {
  Machine M = Profile("demo");
  // A lower bound, so the profile can gain items without a change here.
  EXPECT_GE(M.items.size(), 50u);
  ExpectRealisticCatalogue(M);
  for (const char *Name : {"ProcessorHyperThreading", "NumaEnable", "MemoryFrequency", "PcieAspm", "BootMode",
                           "SriovSupport", "BootDevicePriority"}) {
    bool Found = false;
    for (const kelsim::Item &I : M.items) Found = Found || I.name == Name;
    EXPECT_TRUE(Found) << Name;
  }
  EXPECT_FALSE(M.passwords.admin.set);
  EXPECT_FALSE(M.passwords.poweron.set);
  EXPECT_FALSE(M.flash.locked);
}

TEST(Profiles, DemoBootOrderNamesActiveHiddenAndInactiveOptions) {
  Machine M = Profile("demo");
  const kelsim::Variable *Order = Find(M, "BootOrder", kelsim::kEfiGlobalVariableGuid);
  ASSERT_NE(Order, nullptr);
  // The loop below reads two bytes per step; an odd size would make its last step read past the
  // end.
  ASSERT_EQ(Order->data.size() % 2, 0u);
  int Active = 0, Hidden = 0, Inactive = 0;
  for (size_t K = 0; K < Order->data.size(); K += 2) {
    char Name[16];
    // Entries are 16-bit numbers with the low byte first: bytes 06 00 give 0x0006 and the name
    // Boot0006. The shift binds tighter than the |, so only the second byte is moved up.
    snprintf(Name, sizeof Name, "Boot%04X", Order->data[K] | Order->data[K + 1] << 8);
    const kelsim::Variable *Option = Find(M, Name, kelsim::kEfiGlobalVariableGuid);
    ASSERT_NE(Option, nullptr) << Name;
    kelsim::LoadOption Decoded;
    // Must stop the test on failure, since the fields of Decoded are read next.
    ASSERT_TRUE(kelsim::DecodeLoadOption(Option->data, Decoded)) << Name;
    EXPECT_FALSE(Decoded.description.empty()) << Name;
    bool IsActive = Decoded.attributes & kelsim::kLoadOptionActive;
    bool IsHidden = Decoded.attributes & kelsim::kLoadOptionHidden;
    // An option that is both active and hidden counts as hidden alone, while one that is hidden
    // and inactive counts in both of the later sums. The three totals therefore need not add up to
    // the length of the order.
    Active += IsActive && !IsHidden;
    Hidden += IsHidden;
    Inactive += !IsActive;
  }
  EXPECT_GE(Active, 5); // disk, network, USB, optical, shell
  EXPECT_GE(Hidden, 1);
  EXPECT_GE(Inactive, 1);
}

TEST(Profiles, DemoGroupOrdersAndLanguages) {
  Machine M = Profile("demo");
  const kelsim::Variable *Uefi = Find(M, "UefiBootGroupOrder", kelsim::kKelVariableGuid);
  const kelsim::Variable *Legacy = Find(M, "LegacyBootGroupOrder", kelsim::kKelVariableGuid);
  ASSERT_NE(Uefi, nullptr);
  ASSERT_NE(Legacy, nullptr);
  EXPECT_EQ(Uefi->data, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(Legacy->data, (std::vector<uint8_t>{128, 129, 130, 131, 132, 133}));
  const kelsim::Variable *Lang = Find(M, "PlatformLang", kelsim::kEfiGlobalVariableGuid);
  const kelsim::Variable *Codes = Find(M, "PlatformLangCodes", kelsim::kEfiGlobalVariableGuid);
  ASSERT_NE(Lang, nullptr);
  ASSERT_NE(Codes, nullptr);
  // The length 6 takes in the terminating NUL after the five letters, so the stored data must end
  // with it. The list of codes below is 17 characters and a NUL, hence 18.
  EXPECT_EQ(std::string(Lang->data.begin(), Lang->data.end()), std::string("en-US", 6));
  EXPECT_EQ(std::string(Codes->data.begin(), Codes->data.end()), std::string("en-US;zh-CN;fr-FR", 18));
}

TEST(Profiles, MinimalHasTwoItemsAndNoVariables) {
  Machine M = Profile("minimal");
  EXPECT_EQ(M.items.size(), 2u);
  EXPECT_TRUE(M.variables.empty());
}

TEST(Profiles, SyntheticHasNUniqueItemsInARealisticMix) {
  // A single item cannot show four kinds and four widths, so the mix is checked for 1000 alone.
  for (size_t N : {1, 1000}) {
    Machine M = Profile("synthetic:" + std::to_string(N));
    EXPECT_EQ(M.items.size(), N);
    if (N == 1000) ExpectRealisticCatalogue(M);
  }
  // Two separate builds must give equal JSON, which fails if generation depends on anything that
  // varies between calls.
  EXPECT_EQ(kelsim::MachineToJson(Profile("synthetic:200")), kelsim::MachineToJson(Profile("synthetic:200")));
}

// The counts 0 and 1000001 lie just outside the accepted range; the others are a trailing letter,
// no digits at all and a minus sign.
TEST(Profiles, UnknownNamesAndBadCountsAreRefused) {
  const struct {
    const char *name;
    const char *error;
  } kCases[] = {
      {"server", "no built-in profile 'server' (there are demo, minimal and synthetic:N)"},
      {"synthetic:0", "profile synthetic:0: the item count must be a number from 1 to 1000000"},
      {"synthetic:1000001", "profile synthetic:1000001: the item count must be a number from 1 to 1000000"},
      {"synthetic:12x", "profile synthetic:12x: the item count must be a number from 1 to 1000000"},
      {"synthetic:", "profile synthetic:: the item count must be a number from 1 to 1000000"},
      {"synthetic:-5", "profile synthetic:-5: the item count must be a number from 1 to 1000000"},
  };
  for (const auto &C : kCases) {
    json Doc;
    // Declared inside the loop, so a message from the case before cannot satisfy the comparison.
    std::string Error;
    EXPECT_FALSE(kelsim::BuiltinProfile(C.name, Doc, Error)) << C.name;
    EXPECT_EQ(Error, C.error);
  }
}

TEST(Show, DemoListsItemsBootOptionsGroupsLanguagesAndLock) {
  std::string Text = kelsim::ShowMachine(Profile("demo"));
  // Each line is searched for on its own, so the order of the sections is not checked. The newline
  // at the end of each string does rule out extra text after it.
  for (const char *Line : {
           "  ProcessorHyperThreading = 0x1 \"Enabled\"  (one-of, 1 byte: Hyper-Threading)\n",
           "  BootTimeout = 0x5  (numeric 0x0..0xFFFF, 2 bytes: Setup Prompt Timeout (seconds))\n",
           "  BootDevicePriority = [0x1 0x2 0x3 0x4 0x5] \"Hard Disk, Network, USB Device, Optical Drive, UEFI Shell\""
           "  (ordered list, 1 byte: Boot Device Priority)\n",
           "Boot order (BootOrder): 0000 0001 0002 0003 0004 0005 0006\n",
           "  6. Boot0005  active, hidden  Enter Setup\n",
           "  7. Boot0006  inactive        UEFI PXE IPv6: Onboard LAN Port 1\n",
           "UEFI boot group order (UefiBootGroupOrder): HDD ODD USB_DISK USB_ODD PXE OTHERS\n",
           "Legacy boot group order (LegacyBootGroupOrder): HDD ODD USB_DISK USB_ODD PXE OTHERS\n",
           "Language (PlatformLang): en-US\n",
           "Languages offered (PlatformLangCodes): en-US;zh-CN;fr-FR\n",
           "Administrator password: not set\n",
           "Flash: unlocked\n",
       })
    EXPECT_NE(Text.find(Line), std::string::npos) << Line << "\nin:\n" << Text;
}

TEST(Show, OddStatesAreNamedAndPasswordsNeverShown) {
  // Each entry sets up one odd state: value 3 is not among the options, Boot0001 is one byte long,
  // Boot0002 is ordered but absent, Boot0003 exists outside the order, and group 9 has no name.
  json Doc = json::parse(R"({"format": 1,
    "items": [{"name": "Mode", "kind": "oneof", "options": [{"value": 0, "text": "Off"}], "value": 3}],
    "variables": [{"name": "BootOrder", "uint16": [1, 2]},
                  {"name": "Boot0001", "hex": "01"},
                  {"name": "Boot0003", "loadOption": {"description": "Spare"}},
                  {"name": "UefiBootGroupOrder", "guid": "kel", "uint8": [4, 9]}],
    "passwords": {"admin": {"hash": "$6$salt$abcdefghijk"}, "poweron": null},
    "flash": {"locked": true, "query": "unsupported"}})");
  Machine M;
  std::string Error;
  // These states must parse without error, because it is the listing that has to name them.
  ASSERT_TRUE(kelsim::ParseMachine(Doc, "t.json", M, Error)) << Error;
  std::string Text = kelsim::ShowMachine(M);
  for (const char *Line : {
           "  Mode = 0x3 \"not an option\"  (one-of, 1 byte)\n",
           "  1. Boot0001  not a load option (1 bytes)\n",
           "  2. Boot0002  missing\n",
           "  Boot0003  active          Spare  (not in BootOrder)\n",
           "UEFI boot group order (UefiBootGroupOrder): PXE unknown(0x9)\n",
           "Legacy boot group order (LegacyBootGroupOrder): not set\n",
           "Language (PlatformLang): not set\n",
           "Administrator password: set\n",
           "Power-on password: not set\n",
           "Flash: locked (the lock query is not supported)\n",
       })
    EXPECT_NE(Text.find(Line), std::string::npos) << Line << "\nin:\n" << Text;
  // Searching for the start of the hash also catches a listing that prints it cut short.
  EXPECT_EQ(Text.find("$6$"), std::string::npos);
}

} // namespace
