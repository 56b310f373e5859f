// SPDX-License-Identifier: MIT
// The setup item catalogue: loading the four areas, every way a load fails,
// malformed areas, and finding items by name.
#include <string.h>

#include <gtest/gtest.h>

#include "catalogue_fixture.h"
#include "cli_harness.h"

using namespace kelcfg_test;
using nlohmann::json;

namespace {

// Two items whose areas are, byte for byte:
//   names    "QuietBoot\0BootTimeout\0"
//   options  05 03 00 | 00 00 01        07 03 01 | 0500 0000 FFFF
//   texts    "Quiet Boot\0Timeout\0"
//   strings  "Off\0On\0"
json TwoItems() {
  return json::array({
      {{"name", "QuietBoot"},
       {"text", "Quiet Boot"},
       {"kind", "oneof"},
       {"options", {{{"value", 0}, {"text", "Off"}}, {{"value", 1}, {"text", "On"}}}}},
      {{"name", "BootTimeout"},
       {"text", "Timeout"},
       {"kind", "numeric"},
       {"width", 2},
       {"default", 5},
       {"min", 0},
       {"max", 0xFFFF}},
  });
}

// The length is given because the record contains zero bytes, at which a string built from the
// bare literal would end. Three header bytes and three one-byte values make 6.
const std::string kOneOfRecord("\x05\x03\x00\x00\x00\x01", 6);
// Three header bytes and three two-byte values make 9; the malformed cases cut this record or
// replace its header.
const std::string kNumericRecord("\x07\x03\x01\x05\x00\x00\x00\xFF\xFF", 9);
// Printed after the failing step's own lines and before kFailureLine, so the cases leave it out of
// their Out.
const std::string kInitFailed = "Init failed\n";

// Length counts the zero bytes inside Text and leaves out the literal's own terminator, which is
// how an area with an unterminated last string is made: "QuietBoot\0BootTim" is 9 + 1 + 7 = 17
// bytes.
std::string Bytes(const char *Text, size_t Length) { return std::string(Text, Length); }

// One fault per case. In Areas, null makes the size query of that area fail and an empty string
// gives an area of size 0, while other strings replace its bytes in hexadecimal. Faults leaves the
// areas alone and spoils the answer to one subfunction.
struct LoadCase {
  const char *Name;
  json Areas;
  json Faults;
  std::string Out;
  // 14 for a name or option area that is missing or empty, 6 for a failed fetch or malformed
  // content.
  int Status; // the failing step's
};

TEST(CliCatalogue, EveryFailedStepIsReportedAndTheRunEndsWithItsStatus) {
  const std::string Name64(64, 'N');
  const LoadCase Cases[] = {
      {"name size query fails",
       {{"names", nullptr}},
       json::array(),
       "Get Setup Items Name Size failed\nNameSplit failed\n",
       14},
      {"name area empty", {{"names", ""}}, json::array(), "Get Setup Items Name Size is 0\nNameSplit failed\n", 14},
      {"name fetch fails",
       json::object(),
       {{{"sub", 67}, {"rc", "0x8000000000000007"}}},
       "SubFunction: 43 return failed\nGet Setup Items Name failed\nNameSplit failed\n",
       6},
      {"last name without terminator",
       {{"names", Hex(Bytes("QuietBoot\0BootTim", 17))}},
       json::array(),
       "Setup Items Name area is malformed: the name at byte 10 has no terminator\nNameSplit failed\n",
       6},
      {"name of 64 characters",
       {{"names", Hex(Name64 + '\0')}},
       json::array(),
       "Setup Items Name area is malformed: the name at byte 0 is longer than 63 characters\nNameSplit failed\n",
       6},
      // A name that the parser would read otherwise cannot stand in a file:
      // its line would be cut, split, skipped or read as a UEFI variable's.
      {"name with a line end",
       {{"names", Hex(Bytes("QuietBoot\0Boot\nTimeout = 9;\0", 28))}},
       json::array(),
       "Setup Items Name area is malformed: the name at byte 10 holds a blank or a control byte\nNameSplit failed\n",
       6},
      {"name with a blank",
       {{"names", Hex(Bytes("Quiet Boot\0BootTimeout\0", 23))}},
       json::array(),
       "Setup Items Name area is malformed: the name at byte 0 holds a blank or a control byte\nNameSplit failed\n",
       6},
      {"name with a DEL",
       {{"names", Hex(Bytes("QuietBoot\0Boot\x7FTimeout\0", 23))}},
       json::array(),
       "Setup Items Name area is malformed: the name at byte 10 holds a blank or a control byte\nNameSplit failed\n",
       6},
      {"name that begins with ';'",
       {{"names", Hex(Bytes("QuietBoot\0;BootTimeout\0", 23))}},
       json::array(),
       "Setup Items Name area is malformed: the name at byte 10 holds a ';'\nNameSplit failed\n",
       6},
      {"name with a ';' inside",
       {{"names", Hex(Bytes("Quiet;Boot\0BootTimeout\0", 23))}},
       json::array(),
       "Setup Items Name area is malformed: the name at byte 0 holds a ';'\nNameSplit failed\n",
       6},
      {"name of a UEFI variable's line",
       {{"names", Hex(Bytes("QuietBoot\0BootOrder\0", 20))}},
       json::array(),
       "Setup Items Name area is malformed: the name at byte 10 is the name of a UEFI variable's line\n"
       "NameSplit failed\n",
       6},
      {"option size query fails",
       {{"options", nullptr}},
       json::array(),
       "Get Setup Items Option Size failed\nOptionSplit failed\n",
       14},
      {"option area empty",
       {{"options", ""}},
       json::array(),
       "Get Setup Items Option Size is 0\nOptionSplit failed\n",
       14},
      {"option fetch fails",
       json::object(),
       {{{"sub", 68}, {"rc", "0x8000000000000007"}}},
       "SubFunction: 44 return failed\nGet Setup Items option failed\nOptionSplit failed\n",
       6},
      {"DataType above 3",
       {{"options", Hex(kOneOfRecord + Bytes("\x07\x03\x04", 3) + std::string(24, '\0'))}},
       json::array(),
       "Setup Items Option area is malformed: the record of item 1 has DataType 4, not 0 to 3\nOptionSplit failed\n",
       6},
      {"option area ends before a record",
       {{"options", Hex(kOneOfRecord + "\x07\x03")}},
       json::array(),
       "Setup Items Option area is malformed: it ends before the record of item 1\nOptionSplit failed\n",
       6},
      {"option area ends inside a record",
       {{"options", Hex(kOneOfRecord + kNumericRecord.substr(0, 8))}},
       json::array(),
       "Setup Items Option area is malformed: it ends inside the record of item 1\nOptionSplit failed\n",
       6},
      {"text fetch fails",
       json::object(),
       {{{"sub", 70}, {"rc", "0x8000000000000007"}}},
       "SubFunction: 46 return failed\nGet Setup Items Name failed\nmSetupItemStringSplit failed\n",
       6},
      {"last text without terminator",
       {{"texts", Hex(Bytes("Quiet Boot\0Time", 15))}},
       json::array(),
       "Setup Items String area is malformed: the text at byte 11 has no terminator\nmSetupItemStringSplit failed\n",
       6},
      {"option string fetch fails",
       json::object(),
       {{{"sub", 73}, {"rc", "0x8000000000000007"}}},
       "SubFunction: 49 return failed\nGet Setup Items option oneof failed\nmSetupItemOneOfSplit failed\n",
       6},
      // Cut inside its last string, the area would show a part as the whole.
      {"option strings cut inside the last one",
       {{"optionStrings", Hex(Bytes("Off\0O", 5))}},
       json::array(),
       "Setup Items Option String area is malformed: the string at byte 4 has no terminator\n"
       "mSetupItemOneOfSplit failed\n",
       6},
      // No flash holds more than 64 MiB: a larger size is a bad answer, not
      // gigabytes to take and a million chunks to fetch.
      {"area larger than a flash",
       json::object(),
       {{{"sub", 2}, {"answer", {{"areaSize", (64 << 20) + 1}}}}},
       "Setup Items Name area is malformed: its size of 67108865 bytes exceeds the 67108864 bytes of a flash area\n"
       "NameSplit failed\n",
       6},
  };
  for (const LoadCase &C : Cases) {
    TestMachine M = TestMachine::FromJson(MachineWith(TwoItems(), C.Areas, C.Faults));
    CliResult R = M.Run({"-r", "QuietBoot"});
    EXPECT_EQ(R.out, C.Out + kInitFailed + kFailureLine) << C.Name;
    EXPECT_EQ(R.err, "") << C.Name;
    EXPECT_EQ(R.status, C.Status) << C.Name;
    for (const json &Entry : R.trace) EXPECT_NE(Entry["sub"], 50) << C.Name << ": nothing is read after a failed load";
  }
}

TEST(CliAllocCatalogue, EveryAllocationOfTheLoadCanFail) {
  // Allocations 1 and 2 open the channel; the load makes 3 to 12 (the
  // two name copies are 5 and 6), the dispatcher's record is 13.
  const struct {
    int Nth;
    std::string Out;
    int Status;
  } Cases[] = {
      {3, "Allocate buffer fail\nNameSplit failed\n", 7},
      {4, "malloc failed\nNameSplit failed\n", 7},
      {6, "malloc failed\nNameSplit failed\n", 7},
      {7, "Allocate buffer fail\nOptionSplit failed\n", 7},
      {8, "malloc failed\nOptionSplit failed\n", 7},
      {9, "Allocate buffer fail\nmSetupItemStringSplit failed\n", 7},
      {10, "AllocatePool failed\nmSetupItemStringSplit failed\n", 1},
      {11, "Allocate buffer fail\nmSetupItemOneOfSplit failed\n", 7},
      {12, "AllocatePool failed\nmSetupItemOneOfSplit failed\n", 1},
  };
  TestMachine M = TestMachine::FromJson(MachineWith(TwoItems()));
  for (const auto &C : Cases) {
    CliResult R = M.Run({"-r", "QuietBoot"}, "", {"--fail-alloc", std::to_string(C.Nth)});
    EXPECT_EQ(R.out, C.Out + kInitFailed + kFailureLine) << C.Nth;
    EXPECT_EQ(R.status, C.Status) << C.Nth;
  }
  CliResult R = M.Run({"-r", "QuietBoot"}, "", {"--fail-alloc", "13"});
  EXPECT_EQ(R.out, "Allocate buffer failed\n\nKelCfg process Failed!\n");
  EXPECT_EQ(R.status, 7);
}

// Has no status field, unlike LoadCase, because a missing text or option string must not fail the
// run.
struct ReadCase {
  const char *Name;
  json Areas;
  std::string Out;
};

TEST(CliCatalogue, ItemTextsAndOptionStringsAreOptional) {
  const std::string Head = "Start Get value\n";
  const ReadCase Cases[] = {
      {"both areas", json::object(),
       "QuietBoot = 0x0; ( 0x0 = Off 0x1 = On ) Quiet Boot\nBootTimeout = 0x5; ( 0x0 ~ 0xFFFF ) Timeout\n"},
      {"no text area",
       {{"texts", nullptr}},
       "QuietBoot = 0x0; ( 0x0 = Off 0x1 = On )\nBootTimeout = 0x5; ( 0x0 ~ 0xFFFF )\n"},
      {"empty text area",
       {{"texts", ""}},
       "QuietBoot = 0x0; ( 0x0 = Off 0x1 = On )\nBootTimeout = 0x5; ( 0x0 ~ 0xFFFF )\n"},
      {"fewer texts than items",
       {{"texts", Hex(Bytes("Quiet Boot\0", 11))}},
       "QuietBoot = 0x0; ( 0x0 = Off 0x1 = On ) Quiet Boot\nBootTimeout = 0x5; ( 0x0 ~ 0xFFFF )\n"},
      {"no option strings",
       {{"optionStrings", nullptr}},
       "QuietBoot = 0x0; ( 0x0 0x1 ) Quiet Boot\nBootTimeout = 0x5; ( 0x0 ~ 0xFFFF ) Timeout\n"},
      {"option strings missing the last one",
       {{"optionStrings", Hex(Bytes("Off\0", 4))}},
       "QuietBoot = 0x0; ( 0x0 = Off 0x1 =  ) Quiet Boot\nBootTimeout = 0x5; ( 0x0 ~ 0xFFFF ) Timeout\n"},
  };
  for (const ReadCase &C : Cases) {
    TestMachine M = TestMachine::FromJson(MachineWith(TwoItems(), C.Areas));
    CliResult R = M.Run({"-r", "QuietBoot", "BootTimeout"});
    EXPECT_EQ(R.out, Head + C.Out) << C.Name;
    EXPECT_EQ(R.status, 0) << C.Name;
  }
}

TEST(CliCatalogue, ZeroBytesAfterTheLastNameAreItemsWithEmptyNames) {
  // The names A, BC, "" and "": four items, so four option records.
  json Items = json::array({{{"name", "A"}, {"kind", "checkbox"}, {"options", {0, 1}}, {"value", 1}},
                            {{"name", "BC"}, {"kind", "numeric"}, {"min", 0}, {"max", 9}, {"value", 7}}});
  // These areas replace the ones derived from Items, which describes just A and BC. Records are
  // matched to names by position, so the two empty names need records as well: 6 + 6 + 4 + 4 = 20
  // bytes. Their records have Count 1 and hold a single one-byte value.
  json Areas = {{"names", Hex(Bytes("A\0BC\0\0\0", 7))},
                {"options", Hex(Bytes("\x06\x03\x00\x00\x00\x01"
                                      "\x07\x03\x00\x00\x00\x09"
                                      "\x07\x01\x00\x00"
                                      "\x07\x01\x00\x00",
                                      20))},
                {"texts", ""}};
  TestMachine M = TestMachine::FromJson(MachineWith(Items, Areas));
  // The default in both records is 0, so the printed 1 and 7 show that the current values were
  // read from the machine.
  CliResult R = M.Run({"-r", "A", "BC"});
  EXPECT_EQ(R.out, "Start Get value\nA = 0x1; ( 0x0 0x1 )\nBC = 0x7; ( 0x0 ~ 0x9 )\n");
  EXPECT_EQ(R.status, 0);

  // The command line cannot show the empty names, so the same document is loaded in this process
  // and the arrays are examined directly.
  LoadedCatalogue L;
  ASSERT_EQ(L.Load(MachineWith(Items, Areas)), 0);
  // Fatal on a mismatch, because the lines below index the arrays up to 3.
  ASSERT_EQ(mSetupItemNumber, 4u);
  EXPECT_STREQ(mSetupNameSplit[1], "BC");
  EXPECT_STREQ(mSetupNameSplit[3], "");
  // Items 2 and 3 both have an empty name, and the lower index is returned.
  EXPECT_EQ(FindNameAddress(""), 2);
}

TEST(Catalogue, RecordsAndOptionStringsAreFoundPerItem) {
  json Items = json::array({
      {{"name", "Order"},
       {"text", "Order"},
       {"kind", "orderedlist"},
       {"options",
        {{{"value", 1}, {"text", "One"}}, {{"value", 2}, {"text", "Two"}}, {{"value", 3}, {"text", "Three"}}}}},
      {{"name", "Level"}, {"text", "Level"}, {"kind", "numeric"}, {"min", 0}, {"max", 9}},
      {{"name", "Speed"},
       {"kind", "oneof"},
       {"width", 2},
       {"options", {{{"value", 0x100}, {"text", "Slow"}}, {{"value", 0x200}, {"text", "Fast"}}}}},
      {{"name", "Last"}, {"kind", "checkbox"}, {"options", {0, 1}}},
  });
  LoadedCatalogue L;
  ASSERT_EQ(L.Load(MachineWith(Items, {{"texts", Hex(Bytes("Order\0Level\0", 12))}})), 0);
  ASSERT_EQ(mSetupItemNumber, 4u);

  // 0x23 with Count 4, one byte each: 7 bytes; the numeric record 6; the
  // one-of record 0x05, 3, 1 and three UINT16 values: 9.
  const UINT8 *Start = (const UINT8 *)mSetupOptions;
  EXPECT_EQ((const UINT8 *)OptionsSplit[0] - Start, 0);
  EXPECT_EQ((const UINT8 *)OptionsSplit[1] - Start, 7);
  EXPECT_EQ((const UINT8 *)OptionsSplit[2] - Start, 13);
  EXPECT_EQ((const UINT8 *)OptionsSplit[3] - Start, 22);
  EXPECT_EQ(OptionsSplit[2]->Count, 3);
  EXPECT_EQ(OptionsValueAt(OptionsSplit[2], 2), 0x200u);

  // The ordered list takes three strings, the numeric and checkbox none.
  EXPECT_EQ(mSetupItemOptionStringSplit[0], mSetupItemOptionString);
  EXPECT_EQ(mSetupItemOptionStringSplit[1], nullptr);
  EXPECT_STREQ(mSetupItemOptionStringSplit[2], "Slow");
  EXPECT_EQ(mSetupItemOptionStringSplit[3], nullptr);

  EXPECT_STREQ(mSetupItemNameStringSplit[1], "Level");
  EXPECT_EQ(mSetupItemNameStringSplit[2], nullptr);
  EXPECT_EQ(mSetupItemNameStringSplit[3], nullptr);
}

TEST(Catalogue, FindNameAddressKeepsTheFirstOfEqualNames) {
  // 63 characters is the longest name the load accepts.
  std::string Name63(63, 'x');
  json Items = json::array();
  // Alpha is at index 0 and again at 2; Name63 comes last, at 3.
  for (const std::string &Name : {std::string("Alpha"), std::string("Beta"), std::string("Alpha"), Name63})
    Items.push_back({{"name", Name}, {"kind", "checkbox"}, {"options", {0, 1}}});
  LoadedCatalogue L;
  ASSERT_EQ(L.Load(MachineWith(Items)), 0);
  EXPECT_EQ(FindNameAddress("Alpha"), 0);
  EXPECT_EQ(FindNameAddress("Beta"), 1);
  // The comparison respects case, and the next line shows that a mere prefix of a name does not
  // match.
  EXPECT_EQ(FindNameAddress("alpha"), -1);
  EXPECT_EQ(FindNameAddress("Alph"), -1);
  // An empty name is found when the catalogue has one; here it has none.
  EXPECT_EQ(FindNameAddress(""), -1);
  EXPECT_EQ(FindNameAddress(Name63.c_str()), 3);

  // A record's name field of 64 characters has no terminator; the lookup
  // reads no further than the field.
  UPDATE_VALUE_PARAMETER Record;
  // All 64 bytes are 'x', so the first 63 equal the item at index 3. The lookup must also compare
  // the 64th, where the stored name has its terminator, and so return -1.
  memset(Record.NameString, 'x', sizeof Record.NameString);
  Record.ModifyValue = 0;
  EXPECT_EQ(FindNameAddress(Record.NameString), -1);
}

// The names and options are loaded when the text step fails. init() leaves them in place, and
// FreeCatalogue() must cope with a catalogue whose later arrays were not filled.
TEST(Catalogue, ReleaseAfterAPartialLoadLeavesNothingBehind) {
  LoadedCatalogue L;
  // init() prints its messages from this process, so they are captured for comparison.
  testing::internal::CaptureStdout();
  EXPECT_EQ(L.Load(MachineWith(TwoItems(), {{"texts", Hex(Bytes("Quiet", 5))}})), 6);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Setup Items String area is malformed: the text at byte 0 has no terminator\n"
            "mSetupItemStringSplit failed\n");
  EXPECT_EQ(mSetupItemNumber, 2u);
  // The destructor of L calls this a second time, so releasing an already released catalogue must
  // do no harm.
  FreeCatalogue();
  EXPECT_EQ(mSetupItemNumber, 0u);
  EXPECT_EQ(mSetupName, nullptr);
  EXPECT_EQ(mSetupNameSplit, nullptr);
  EXPECT_EQ(OptionsSplit, nullptr);
  // A lookup after the release must report the name as missing and not reach into the freed array.
  EXPECT_EQ(FindNameAddress("QuietBoot"), -1);
}

} // namespace
