// SPDX-License-Identifier: MIT
// kelcfg-apply's reading of a dump into the state --show reports, with the
// forms KelCfg prints when a variable or a boot option cannot be read; and
// the boot order entries it finds in efivarfs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "apply/show_state.h"
#include "cli_harness.h"

using namespace kelapply;

namespace {

// The check here is non-fatal, so a dump that fails to read still comes back as a state. Tests
// therefore use ASSERT_ checks before they index a vector or dereference an optional.
ShownState Read(const std::string &Dump) {
  ShownState S;
  std::string Error;
  EXPECT_TRUE(ReadDumpState(Dump, S, Error)) << Error;
  return S;
}

TEST(DumpState, ItemsOfEveryKindAndTheSpecialLines) {
  ShownState S = Read("A = 0x1; ( 0x0 = Off 0x1 = On ) Text A\n"
                      "B = 0x42; ( C = 0x0; ( 0x0 0x1 )\n" // B's head alone, C joined to it
                      "L = 02 01;\n"                       // no item text and no option texts
                      "BootOrder = 0003\n;Boot0003 = Disk\n"
                      "LegacyBootGroupOrder = PXE;\n"
                      "en-US;fr-FR)\n");
  // Three item lines give four settings because the line of B also carries C. This is an ASSERT
  // since the indexing below needs all four entries.
  ASSERT_EQ(S.settings.size(), 4u);
  EXPECT_STREQ(S.settings[0].kind, "oneof");
  EXPECT_EQ(S.settings[0].options[1].text, "On");
  EXPECT_STREQ(S.settings[1].kind, "other");
  EXPECT_EQ(S.settings[1].value, std::vector<uint64_t>{0x42});
  EXPECT_FALSE(S.settings[1].text);
  // A and C offer the same values, 0x0 and 0x1. A has option texts and is a "oneof", while C has
  // bare values and is a "checkbox".
  EXPECT_STREQ(S.settings[2].kind, "checkbox");
  EXPECT_EQ(S.settings[2].name, "C");
  EXPECT_FALSE(S.settings[2].text);
  EXPECT_STREQ(S.settings[3].kind, "orderedlist");
  // List values keep the order in which they are printed, so 02 01 reads as {2, 1}, and each value
  // still gets an option entry, only without text.
  EXPECT_EQ(S.settings[3].value, (std::vector<uint64_t>{2, 1}));
  ASSERT_EQ(S.settings[3].options.size(), 2u);
  EXPECT_FALSE(S.settings[3].options[0].text);
  EXPECT_FALSE(S.settings[3].text);
  ASSERT_TRUE(S.bootOrder);
  EXPECT_FALSE(S.bootOptionFailed);
  ASSERT_EQ(S.bootOrder->entries.size(), 1u);
  EXPECT_EQ(S.bootOrder->entries[0].description, "Disk");
  EXPECT_FALSE(S.uefiGroups);
  EXPECT_EQ(S.legacyGroups, std::vector<std::string>{"PXE"});
  ASSERT_TRUE(S.language);
  // The last line of the dump offers languages without a PlatformLang value before them, so the
  // language is present but its value is unset.
  EXPECT_FALSE(S.language->value);
  EXPECT_EQ(S.language->offered, (std::vector<std::string>{"en-US", "fr-FR"}));
}

TEST(DumpState, ABootOptionThatCannotBeReadLeavesNoBootOrder) {
  // In the first pass nothing is printed; in the second the lines so far.
  for (const char *Dump : {"A = 0x1; ( 0x0 0x1 )\nGetvariable failed\nPlatformLang = en-US;(",
                           "A = 0x1; ( 0x0 0x1 )\nBootOrder = 0001 0002\n;Boot0001 = Disk\nGetvariable failed\n"
                           "PlatformLang = en-US;("}) {
    ShownState S = Read(Dump);
    // The second dump already printed an order and one description before the failure, and that
    // partial order must be dropped as well. The flag tells this case from a dump that simply has
    // no boot order.
    EXPECT_FALSE(S.bootOrder) << Dump;
    EXPECT_TRUE(S.bootOptionFailed) << Dump;
    ASSERT_TRUE(S.language) << Dump;
    EXPECT_EQ(S.language->value, "en-US");
    EXPECT_FALSE(S.language->offered);
  }
}

TEST(DumpState, LinesThatAreNoDumpsAreRefusedWithTheirNumber) {
  struct {
    const char *dump, *error;
  } const kCases[] = {
      {"A = 0x1; ( 0x0 0x1 )\nhello\n", "on line 2: hello"},
      {"A = 0x01; ( 0x0 0x1 )\n",
       "on line 1: A = 0x01; ( 0x0 0x1 ) (the value is not written as the tool writes values (0x, upper-case "
       "digits, no leading zeros))"},
      {"L = 01 02;T\n;L01 = One;\n;L03 = Three;\n", "on line 3: ;L03 = Three;"},
      {"BootOrder = 0001\n;Boot0002 = Disk\n", "on line 2: ;Boot0002 = Disk"},
      {"UefiBootGroupOrder = HDD FLOPPY;\n",
       "on line 1: UefiBootGroupOrder = HDD FLOPPY; ('FLOPPY' is not a boot group (HDD, ODD, USB_DISK, USB_ODD, PXE "
       "or OTHERS))"},
      {"UefiBootGroupOrder = HDD;\nUefiBootGroupOrder = HDD;\n", "on line 2: UefiBootGroupOrder = HDD;"},
      {"PlatformLang = en-US;(\nA = 0x1; ( 0x0 0x1 )\n", "on line 1: PlatformLang = en-US;("},
  };
  // Each dump breaks one rule: an option or boot entry must belong to the list above it (;L03 is
  // not in 01 02), a group order may appear once, and the language line may not be followed by an
  // item. In that last case the language line itself is reported, not the item after it.
  for (const auto &C : kCases) {
    ShownState S;
    std::string Error;
    EXPECT_FALSE(ReadDumpState(C.dump, S, Error)) << C.dump;
    EXPECT_EQ(Error, std::string("KelCfg -dump printed a line kelcfg-apply cannot read, ") + C.error) << C.dump;
  }
}

// efivarfs files: 4 bytes of attributes, then the data.
void Variable(const std::string &Dir, const std::string &Name, const std::string &Data) {
  kelcfg_test::WriteFile(Dir + "/" + Name + "-8be4df61-93ca-11d2-aa0d-00e098032b8c",
                         std::string("\7\0\0\0", 4) + Data);
}

// Builds a UEFI load option: four bytes of attributes, a two-byte device path length, the
// description in 16-bit characters, then the device path.
std::string LoadOption(uint32_t Attributes, const std::string &Description) {
  std::string Data;
  // Low byte first, so 9 becomes 09 00 00 00.
  for (int K = 0; K < 4; K++) Data += (char)(Attributes >> (8 * K));
  Data += std::string("\4\0", 2);
  // A zero high byte is added to each character, which is correct only for ASCII descriptions.
  for (char C : Description) Data += std::string{C, '\0'};
  // Two zero bytes end the description; the other four are an end-of-path node, matching the
  // length of 4 written above. The explicit size keeps the embedded zeros.
  return Data + std::string("\0\0\x7f\xff\4\0", 6);
}

// The fixed description shows later whether an entry kept KelCfg's text or took the one from
// efivarfs.
BootEntries Listed(std::vector<unsigned> Numbers) {
  BootEntries Order;
  for (unsigned N : Numbers) Order.entries.push_back({N, "from KelCfg", false});
  return Order;
}

TEST(KeptEntries, HiddenAndInactiveEntriesTakeTheirPlaces) {
  kelcfg_test::ScopedTempDir Dir;
  // Little-endian 16-bit numbers: the order is 2, 0, 1, 3.
  Variable(Dir.path(), "BootOrder", std::string("\2\0\0\0\1\0\3\0", 8));
  Variable(Dir.path(), "Boot0000", LoadOption(1, "Disk"));
  // 9 is active (1) plus hidden (8); the 0 of Boot0002 is inactive. Only Boot0000 is both active
  // and visible, hence Listed({0}) below.
  Variable(Dir.path(), "Boot0001", LoadOption(9, "Setup"));
  Variable(Dir.path(), "Boot0002", LoadOption(0, "Net"));
  Variable(Dir.path(), "Boot0003", "\1\0"); // too short for its attributes: never shown
  BootEntries Order = Listed({0});
  AddKeptEntries(Dir.path(), Order);
  EXPECT_TRUE(Order.keptKnown);
  ASSERT_EQ(Order.entries.size(), 4u);
  // The result follows BootOrder. Entry 0 keeps its KelCfg description although efivarfs says
  // "Disk", and unreadable entry 3 is kept without one.
  const struct {
    unsigned number;
    const char *description;
    bool kept;
  } kExpected[] = {{2, "Net", true}, {0, "from KelCfg", false}, {1, "Setup", true}, {3, nullptr, true}};
  for (size_t K = 0; K < 4; K++) {
    EXPECT_EQ(Order.entries[K].number, kExpected[K].number);
    EXPECT_EQ(Order.entries[K].description.value_or("(none)"),
              kExpected[K].description ? kExpected[K].description : "(none)");
    EXPECT_EQ(Order.entries[K].kept, kExpected[K].kept);
  }

  // What KelCfg printed must be what efivarfs shows, else nothing is added.
  for (std::vector<unsigned> Other : {std::vector<unsigned>{}, {0, 0}, {1}}) {
    // These lists miss entry 0, repeat it, or name the hidden entry 1 instead.
    BootEntries Mismatch = Listed(Other);
    AddKeptEntries(Dir.path(), Mismatch);
    EXPECT_FALSE(Mismatch.keptKnown);
    EXPECT_EQ(Mismatch.entries.size(), Other.size());
  }
}

TEST(KeptEntries, UnknownWhenEfivarsCannotTell) {
  kelcfg_test::ScopedTempDir Dir;
  // The same order goes through all four calls, so the size check at the end proves that none of
  // them added an entry.
  BootEntries Order = Listed({0});
  AddKeptEntries(Dir.path() + "/none", Order); // no efivarfs
  EXPECT_FALSE(Order.keptKnown);
  AddKeptEntries(Dir.path(), Order); // no BootOrder
  EXPECT_FALSE(Order.keptKnown);
  // The order is 0 and 5. Boot0000 is readable, yet one entry that cannot be read leaves the whole
  // result unknown.
  Variable(Dir.path(), "BootOrder", std::string("\0\0\5\0", 4));
  Variable(Dir.path(), "Boot0000", LoadOption(1, "Disk"));
  AddKeptEntries(Dir.path(), Order); // Boot0005 missing
  EXPECT_FALSE(Order.keptKnown);
  Variable(Dir.path(), "Boot0005", std::string(70000, 'x'));
  AddKeptEntries(Dir.path(), Order); // larger than any variable
  EXPECT_FALSE(Order.keptKnown);
  EXPECT_EQ(Order.entries.size(), 1u);
}

} // namespace
