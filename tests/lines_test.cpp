// SPDX-License-Identifier: MIT
// The reader of KelCfg's printed lines that kelcfg-apply and kelsim import
// share: each kind of line as the tool prints it, and the near misses that
// must not read as one.
#include <gtest/gtest.h>

#include "lines/numbers.h"
#include "lines/ordered_list.h"
#include "lines/value_line.h"
#include "lines/variable_lines.h"

using kellines::Found;

namespace {

// ReadToolValue starts at position At and moves it past what it took. "0x1F;" ends at 4, before
// the semicolon, and "0x1f" gives 1 with end 3, because a lower-case f ends the digits instead of
// failing the read. Seventeen digits do not fit in 64 bits and are refused.
TEST(Lines, ToolValuesAreExactlyAsTheToolPrintsThem) {
  struct {
    const char *text;
    bool ok;
    uint64_t value;
    size_t end;
  } const kCases[] = {
      {"0x0", true, 0, 3},
      {"0x1F;", true, 0x1F, 4},
      {"0xFFFFFFFFFFFFFFFF", true, UINT64_MAX, 18},
      {"0x1FFFFFFFFFFFFFFFF", false, 0, 0},
      {"0x01", false, 0, 0},
      {"0x1f", true, 1, 3},
      {"0x", false, 0, 0},
      {"1F", false, 0, 0},
      {"0X1F", false, 0, 0},
  };
  for (const auto &C : kCases) {
    size_t At = 0;
    uint64_t V = 0;
    EXPECT_EQ(kellines::ReadToolValue(C.text, At, V), C.ok) << C.text;
    // The value and end columns of a refused row are not compared, so their zeros say nothing
    // about what the reader leaves in V and At.
    if (!C.ok) continue;
    EXPECT_EQ(V, C.value) << C.text;
    EXPECT_EQ(At, C.end) << C.text;
  }
}

// Bad means a value line with a fault in it, and it comes with a message. "A = 01 02;" has no 0x
// after " = ", so it is No and Problem stays empty.
TEST(Lines, ValueHeads) {
  struct {
    const char *line;
    Found found;
    const char *name;
    uint64_t value;
    const char *problem;
  } const kCases[] = {
      {"Quiet Boot = 0x1; ( 0x0 0x1 )", Found::Yes, "Quiet Boot", 1, ""},
      {"A = 0x10; ( ", Found::Yes, "A", 0x10, ""},
      {"A = 0x010; ( 0x0 )", Found::Bad, "", 0,
       "the value is not written as the tool writes values (0x, upper-case digits, no leading zeros)"},
      {"A = 0x1 ( 0x0 )", Found::Bad, "", 0, "expected '; ( ' after the value"},
      {"A = 01 02;", Found::No, "", 0, ""},
  };
  for (const auto &C : kCases) {
    kellines::ValueHead H;
    std::string Problem;
    EXPECT_EQ(kellines::ReadValueHead(C.line, H, Problem), C.found) << C.line;
    EXPECT_EQ(Problem, C.problem) << C.line;
    if (C.found != Found::Yes) continue;
    EXPECT_EQ(H.name, C.name);
    EXPECT_EQ(H.value, C.value);
    // H.length counts up to and including "; ( ". "A = 0x10; ( " is 12 characters long and so is
    // its head, so substr starts exactly at the end and gives "". A length beyond the line would
    // make substr throw.
    EXPECT_EQ(std::string(C.line).substr(H.length, 2), std::string(C.line).size() > H.length ? "0x" : "");
  }
}

TEST(Lines, OptionListsInEveryForm) {
  // L is reused by the calls below, so the later checks also show that a call clears what the one
  // before it left, such as the texts and the item text.
  kellines::OptionList L;
  std::string Problem;
  // Texts may hold blanks, even "0x1" not followed by " = ".
  ASSERT_TRUE(kellines::ReadOptionList("0x0 = Off 0x1 = On at 0x1 speed 0x7 = Auto ) Fan Mode (all)", L, Problem));
  EXPECT_EQ(L.form, kellines::OptionList::Values);
  EXPECT_EQ(L.values, (std::vector<uint64_t>{0, 1, 7}));
  // The texts are string_views and own no characters; the lines here are literals, which outlive
  // them.
  EXPECT_EQ(L.texts, (std::vector<std::string_view>{"Off", "On at 0x1 speed", "Auto"}));
  EXPECT_TRUE(L.withTexts && L.hasItemText);
  EXPECT_EQ(L.itemText, "Fan Mode (all)");

  ASSERT_TRUE(kellines::ReadOptionList("0x0 0x1 )", L, Problem));
  EXPECT_EQ(L.values, (std::vector<uint64_t>{0, 1}));
  EXPECT_FALSE(L.withTexts || L.hasItemText);

  ASSERT_TRUE(kellines::ReadOptionList("0x10 ~ 0xFFFF ) ", L, Problem));
  EXPECT_EQ(L.form, kellines::OptionList::Range);
  EXPECT_EQ(L.min, 0x10u);
  EXPECT_EQ(L.max, 0xFFFFu);
  // The blank after ')' makes the difference: ") " has an item text that is empty, while the list
  // above that ended in a bare ")" has none.
  EXPECT_TRUE(L.hasItemText);
  EXPECT_EQ(L.itemText, "");

  ASSERT_TRUE(kellines::ReadOptionList(") Asset Tag", L, Problem));
  EXPECT_EQ(L.form, kellines::OptionList::Empty);
  EXPECT_EQ(L.itemText, "Asset Tag");

  // The first option settles the form of the list: after a bare 0x0, a later "0x1 = On" is
  // refused.
  struct {
    const char *rest, *problem;
  } const kBad[] = {
      {"0x0 = Off 0x1 = On", "an option's text runs to the end of the line without the closing ')'"},
      {"0x0 0x1)", "expected a blank after the value 0x1"},
      {"0x0 0x01 )", "expected the next value or ')'"},
      {"0x0 0x1 = On )", "expected the next value or ')'"},
      {"0x0 ~ 0x10)", "expected a range written 0xMIN ~ 0xMAX )"},
      {"0x0 ~ 0x10 )x", "expected a range written 0xMIN ~ 0xMAX )"},
      {"Off )", "expected the allowed values, a range or ')' after '( '"},
      {"", "expected the allowed values, a range or ')' after '( '"},
  };
  for (const auto &C : kBad) {
    // A message left from the row before could pass for this row's own.
    Problem.clear();
    EXPECT_FALSE(kellines::ReadOptionList(C.rest, L, Problem)) << C.rest;
    EXPECT_EQ(Problem, C.problem) << C.rest;
  }
}

// The kept part starts directly after the semicolon, with or without a blank there. The semicolon
// itself must touch the value, so "0x1F ;" is refused.
TEST(Lines, PlainEntriesOfTheBatchRead) {
  kellines::PlainEntry E;
  ASSERT_TRUE(kellines::ReadPlainEntry("Name = 0x1F;( 0x0 0x1 ) kept", E));
  EXPECT_EQ(E.name, "Name");
  EXPECT_EQ(E.value, 0x1Fu);
  EXPECT_EQ(E.kept, "( 0x0 0x1 ) kept");
  for (const char *Line : {"Name = 0x1F", "Name = 0x1F ;", "Name = 1F;", "Name = 00 01;"})
    EXPECT_FALSE(kellines::ReadPlainEntry(Line, E)) << Line;
}

TEST(Lines, OrderedListLines) {
  kellines::ListLine L;
  ASSERT_TRUE(kellines::ReadListLine("Boot Port = Order = 0101 0301 0102;PXE Port Order", L));
  // The name runs to the last " = " before the elements, so a name may itself hold " = ".
  EXPECT_EQ(L.name, "Boot Port = Order");
  EXPECT_EQ(L.elements, (std::vector<uint64_t>{0x101, 0x301, 0x102}));
  EXPECT_EQ(L.digits, (std::vector<std::string_view>{"0101", "0301", "0102"}));
  EXPECT_EQ(L.text, "PXE Port Order");
  EXPECT_TRUE(L.uniform);
  // The width is in bytes, two digits to a byte: "0101" gives 2.
  EXPECT_EQ(L.width, 2u);

  // An element wider than the item prints all its digits.
  ASSERT_TRUE(kellines::ReadListLine("L = 01 101 02;", L));
  EXPECT_FALSE(L.uniform);
  // The three digits of "101" make the line not uniform, but the width stays at the 1 byte that
  // "01" gives.
  EXPECT_EQ(L.width, 1u);
  ASSERT_TRUE(kellines::ReadListLine("Empty =;", L));
  EXPECT_TRUE(L.elements.empty());

  // Refused in turn: no closing semicolon, two blanks in a row, a lower-case digit, 17 digits that
  // overflow 64 bits, a 0x prefix, and no blank after '='.
  for (const char *Line : {"L = 01 02", "L = 01  02;", "L = 0a;", "L = 01 10000000000000000;", "L = 0x1;", "L =01;"})
    EXPECT_FALSE(kellines::ReadListLine(Line, L)) << Line;

  std::string_view Text;
  // The name and the element's digits are matched first. Once they match, a comment without its
  // closing semicolon is Bad; a comment for another element is simply No.
  EXPECT_EQ(kellines::ReadListComment(";Order01 = First Disk;", "Order", "01", Text), Found::Yes);
  EXPECT_EQ(Text, "First Disk");
  EXPECT_EQ(kellines::ReadListComment(";Order01 = ;", "Order", "01", Text), Found::Yes);
  EXPECT_EQ(Text, "");
  EXPECT_EQ(kellines::ReadListComment(";Order01 = First", "Order", "01", Text), Found::Bad);
  EXPECT_EQ(kellines::ReadListComment(";Order01 = ", "Order", "01", Text), Found::Bad);
  EXPECT_EQ(kellines::ReadListComment(";Order02 = Second;", "Order", "01", Text), Found::No);
  EXPECT_EQ(kellines::ReadListComment("", "Order", "01", Text), Found::No);
}

TEST(Lines, BootOrderLines) {
  std::vector<unsigned> Entries;
  // An entry is exactly four upper-case digits, and unlike an ordered list the line has no
  // semicolon at its end.
  ASSERT_TRUE(kellines::ReadBootOrderLine("BootOrder = 0003 000A FFFF", Entries));
  EXPECT_EQ(Entries, (std::vector<unsigned>{3, 0xA, 0xFFFF}));
  ASSERT_TRUE(kellines::ReadBootOrderLine("BootOrder =", Entries));
  EXPECT_TRUE(Entries.empty());
  for (const char *Line : {"BootOrder = 000a", "BootOrder = 03", "BootOrder =  0003", "BootOrder = 0003;",
                           "BootOrder = 00030", "BootOrderX = 0003"})
    EXPECT_FALSE(kellines::ReadBootOrderLine(Line, Entries)) << Line;
  std::string_view Description;
  ASSERT_TRUE(kellines::ReadBootDescription(";Boot000A = UEFI: PXE IPv4 = port 1", 0xA, Description));
  // The description starts after the first " = ", so a later " = " stays part of it.
  EXPECT_EQ(Description, "UEFI: PXE IPv4 = port 1");
  EXPECT_FALSE(kellines::ReadBootDescription(";Boot000a = PXE", 0xA, Description));
  EXPECT_FALSE(kellines::ReadBootDescription(";Boot000B = PXE", 0xA, Description));
}

TEST(Lines, GroupOrderLines) {
  kellines::GroupOrderLine G;
  std::string Problem;
  ASSERT_EQ(kellines::ReadGroupOrderLine("LegacyBootGroupOrder = OTHERS HDD;", G, Problem), Found::Yes);
  EXPECT_TRUE(G.legacy);
  EXPECT_STREQ(G.name, "LegacyBootGroupOrder");
  // A position is the group's index in the order HDD, ODD, USB_DISK, USB_ODD, PXE, OTHERS, so
  // OTHERS gives 5 and HDD gives 0.
  EXPECT_EQ(G.positions, (std::vector<size_t>{5, 0}));
  ASSERT_EQ(kellines::ReadGroupOrderLine("UefiBootGroupOrder =;", G, Problem), Found::Yes);
  EXPECT_FALSE(G.legacy);
  EXPECT_TRUE(G.positions.empty());
  EXPECT_EQ(kellines::ReadGroupOrderLine("UefiBootGroupOrder = HDD ODD", G, Problem), Found::No);
  EXPECT_EQ(kellines::ReadGroupOrderLine("BootGroupOrder = HDD;", G, Problem), Found::No);
  // Group is the word the message quotes. Two blanks enclose an empty word, and after '=' one
  // character is passed over as the blank, so "=HDD;" is reported as 'DD'. The first pair fixes
  // the element type for the bare braces after it.
  for (auto [Line, Group] : {std::pair{"UefiBootGroupOrder = HDD hdd;", "hdd"},
                             {"UefiBootGroupOrder = HDD  ODD;", ""},
                             {"UefiBootGroupOrder =HDD;", "DD"}}) {
    EXPECT_EQ(kellines::ReadGroupOrderLine(Line, G, Problem), Found::Bad) << Line;
    EXPECT_EQ(Problem,
              "'" + std::string(Group) + "' is not a boot group (HDD, ODD, USB_DISK, USB_ODD, PXE or OTHERS)");
  }
}

TEST(Lines, LanguageLinesWholeAndInParts) {
  struct {
    const char *line;
    Found found;
    bool hasLanguage;
    const char *language;
    bool hasCodes;
    const char *codes, *problem;
  } const kCases[] = {
      {"PlatformLang = en-US;(en-US;fr-FR)", Found::Yes, true, "en-US", true, "en-US;fr-FR", ""},
      {"PlatformLang = ;()", Found::Yes, true, "", true, "", ""},
      {"PlatformLang = en-US;(", Found::Yes, true, "en-US", false, "", ""},
      {"en-US;fr-FR)", Found::Yes, false, "", true, "en-US;fr-FR", ""},
      {"Fan (all)", Found::No, false, "", false, "", ""},
      {")", Found::No, false, "", false, "", ""},
      {"PlatformLang = en-US;", Found::Bad, false, "", false, "", "expected ';(' after the language code"},
      {"PlatformLang = en-US;(en-US", Found::Bad, false, "", false, "",
       "expected ')' at the end of the offered language codes"},
  };
  for (const auto &C : kCases) {
    // L starts fresh for each row, so the No and Bad rows also show that a refused line leaves its
    // fields at their defaults.
    kellines::LanguageLine L;
    std::string Problem;
    EXPECT_EQ(kellines::ReadLanguageLine(C.line, L, Problem), C.found) << C.line;
    EXPECT_EQ(Problem, C.problem) << C.line;
    EXPECT_EQ(L.hasLanguage, C.hasLanguage) << C.line;
    EXPECT_EQ(L.language, C.language) << C.line;
    EXPECT_EQ(L.hasCodes, C.hasCodes) << C.line;
    EXPECT_EQ(L.codes, C.codes) << C.line;
  }
  using Codes = std::vector<std::string_view>;
  EXPECT_EQ(kellines::LanguageCodes("en-US;fr-FR"), (Codes{"en-US", "fr-FR"}));
  // An empty code at the front is kept, while a semicolon at the end adds none.
  EXPECT_EQ(kellines::LanguageCodes(";en-US;"), (Codes{"", "en-US"}));
  EXPECT_EQ(kellines::LanguageCodes(""), Codes{});
}

} // namespace
