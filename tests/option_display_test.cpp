// SPDX-License-Identifier: MIT
// Option display and value validation over every kind and width, seen as
// the user sees them: the value lines of -r, and the reports and refusals
// of -w with what reached the machine.
#include <string.h>

#include <gtest/gtest.h>

#include "catalogue_fixture.h"
#include "cli_harness.h"
#include "KelCfg/option_display.h"

using namespace kelcfg_test;
using nlohmann::json;

namespace {

// An array keeps the options in the order given and keeps repeated values, which the OneDup item
// relies on: an object keyed by value would hold 0 once. Starting from json::array() also makes an
// empty input give an empty array, not null.
json Options(const std::vector<std::pair<uint64_t, const char *>> &List) {
  json Out = json::array();
  for (const auto &O : List) Out.push_back({{"value", O.first}, {"text", O.second}});
  return Out;
}

json Numeric(const char *Name, const char *Text, int Width, uint64_t Min, uint64_t Max) {
  return {{"name", Name},
          {"text", Text},
          {"kind", "numeric"},
          {"width", Width},
          {"default", Min},
          {"min", std::to_string(Min)},
          {"max", std::to_string(Max)}};
}

// Sets no value and no default. The tests expect such a one-of or checkbox to start at 0, even for
// One2, where 0 is no option, and an ordered list to start with its options in the order given.
// Inside the body both Kind and Options mean the parameters, not the functions of those names.
json Kind(const char *Kind, const char *Name, const char *Text, int Width, const json &Options) {
  return {{"name", Name}, {"text", Text}, {"kind", Kind}, {"width", Width}, {"options", Options}};
}

// The read and write tables spell out names, widths, limits and texts from this list, so a change
// here must be carried into both. Raw gives its record directly instead of naming a kind, which is
// how a kind with no display gets into the catalogue.
json Items() {
  return json::array({
      Numeric("Num1", "Numeric byte", 1, 0x10, 0x20),
      Numeric("Num2", "Numeric word", 2, 0x100, 0x7FFF),
      Numeric("Num4", "Numeric dword", 4, 0, 0x100000),
      Numeric("Num8", "Numeric qword", 8, 0x1000000000ULL, 0xFFFFFFFFFFFFFFFFULL),
      Kind("oneof", "One1", "One-of byte", 1, Options({{0, "Off"}, {1, "On"}})),
      Kind("oneof", "OneDup", "Duplicates", 1, Options({{0, "Zero"}, {0, "Nil"}, {1, "One"}, {0, "Again"}})),
      Kind("oneof", "One2", "One-of word", 2, Options({{0x80, "128"}, {0x100, "256"}})),
      Kind("oneof", "One8", "One-of qword", 8, Options({{0x4000000000ULL, "256G"}, {0x10000000000ULL, "1T"}})),
      Kind("checkbox", "Check1", "Checkbox byte", 1, json::array({0, 1})),
      Kind("checkbox", "Check4", "Checkbox dword", 4, json::array({0, 1})),
      Kind("orderedlist", "List1", "Byte list", 1, Options({{1, "One"}, {2, "Two"}, {3, "Three"}})),
      Kind("orderedlist", "List2", "Word list", 2, Options({{0x0101, "Port 1"}, {0x0301, "Slot 3"}})),
      Kind("orderedlist", "List8", "Qword list", 8, Options({{0x100000000ULL, "Far"}, {2, "Near"}})),
      {{"name", "Raw"}, {"text", "Text entry"}, {"record", {{"opcode", 0x1C}, {"dataType", 1}, {"values", {0x42}}}}},
  });
}

// Out leaves out the "Start Get value" line, which the test puts in front of each expected text.
struct ReadCase {
  const char *Item;
  std::string Out;
};

TEST(CliOptionDisplay, ValueLinesOfEveryKindAndWidth) {
  const ReadCase Cases[] = {
      {"Num1", "Num1 = 0x10; ( 0x10 ~ 0x20 ) Numeric byte\n"},
      {"Num2", "Num2 = 0x100; ( 0x100 ~ 0x7FFF ) Numeric word\n"},
      {"Num4", "Num4 = 0x0; ( 0x0 ~ 0x100000 ) Numeric dword\n"},
      {"Num8", "Num8 = 0x1000000000; ( 0x1000000000 ~ 0xFFFFFFFFFFFFFFFF ) Numeric qword\n"},
      {"One1", "One1 = 0x0; ( 0x0 = Off 0x1 = On ) One-of byte\n"},
      // Only a run of equal neighbours shows once, and its texts stay paired.
      {"OneDup", "OneDup = 0x0; ( 0x0 = Zero 0x1 = One 0x0 = Again ) Duplicates\n"},
      {"One2", "One2 = 0x0; ( 0x80 = 128 0x100 = 256 ) One-of word\n"},
      {"One8", "One8 = 0x0; ( 0x4000000000 = 256G 0x10000000000 = 1T ) One-of qword\n"},
      {"Check1", "Check1 = 0x0; ( 0x0 0x1 ) Checkbox byte\n"},
      {"Check4", "Check4 = 0x0; ( 0x0 0x1 ) Checkbox dword\n"},
      {"List1", "List1 = 01 02 03;Byte list\n;List101 = One;\n;List102 = Two;\n;List103 = Three;\n"},
      {"List2", "List2 = 0101 0301;Word list\n;List20101 = Port 1;\n;List20301 = Slot 3;\n"},
      {"List8", "List8 = 0000000100000000 0000000000000002;Qword list\n;List80000000100000000 = Far;\n"
                ";List80000000000000002 = Near;\n"},
      // No display for a kind outside the four: the line stays open.
      {"Raw", "Raw = 0x42; ( ) Text entry\n"},
  };
  TestMachine M = TestMachine::FromJson(MachineWith(Items()));
  for (const ReadCase &C : Cases) {
    CliResult R = M.Run({"-r", C.Item});
    EXPECT_EQ(R.out, "Start Get value\n" + C.Out) << C.Item;
    EXPECT_EQ(R.status, 0) << C.Item;
  }
}

TEST(CliOptionDisplay, MissingTextsShrinkTheLines) {
  json Items = json::array({Kind("oneof", "One1", "One-of byte", 1, Options({{0, "Off"}, {1, "On"}})),
                            Kind("orderedlist", "List1", "Byte list", 1, Options({{1, "One"}, {2, "Two"}}))});
  const struct {
    const char *Name;
    json Areas;
    std::string Out;
  } Cases[] = {
      {"no item texts",
       {{"texts", nullptr}},
       "One1 = 0x0; ( 0x0 = Off 0x1 = On )\nList1 = 01 02;\n;List101 = One;\n;List102 = Two;\n"},
      {"no option strings",
       {{"optionStrings", nullptr}},
       "One1 = 0x0; ( 0x0 0x1 ) One-of byte\nList1 = 01 02;Byte list\n"},
  };
  for (const auto &C : Cases) {
    TestMachine M = TestMachine::FromJson(MachineWith(Items, C.Areas));
    CliResult R = M.Run({"-r", "One1", "List1"});
    EXPECT_EQ(R.out, "Start Get value\n" + C.Out) << C.Name;
  }
}

TEST(CliOptionDisplay, AnElementThatIsNoOptionGetsAnEmptyChoiceText) {
  json List = Kind("orderedlist", "List1", "Byte list", 1, Options({{1, "One"}, {2, "Two"}, {3, "Three"}}));
  // Replaces the starting value with one holding 9, which is no option. The comment lines follow
  // the elements, 2, 9, 3, and not the order of the options.
  List["value"] = {2, 9, 3};
  TestMachine M = TestMachine::FromJson(MachineWith(json::array({List})));
  CliResult R = M.Run({"-r", "List1"});
  EXPECT_EQ(R.out, "Start Get value\nList1 = 02 09 03;Byte list\n;List102 = Two;\n;List109 = ;\n;List103 = Three;\n");
}

// The text is sized for the item: a long one is shown whole, never cut
// inside a line; one past the bound the tool shows is refused.
TEST(CliOptionDisplay, AnOrderedListTextIsShownWholeOrNotAtAll) {
  const std::string Text(70000, 'T');
  json List = Kind("orderedlist", "L", Text.c_str(), 1, Options({{1, "One"}}));
  TestMachine M = TestMachine::FromJson(MachineWith(json::array({List})));
  CliResult R = M.Run({"-r", "L"});
  EXPECT_EQ(R.out, "Start Get value\nL = 01;" + Text + "\n;L01 = One;\n");
  EXPECT_EQ(R.status, 0);

  // 254 elements that the firmware answers all as the option whose choice
  // text has 66,100 bytes: 254 comment lines of it, over 16 MiB.
  const std::string Long(66100, 'c');
  std::vector<std::pair<uint64_t, const char *>> Many = {{0, Long.c_str()}};
  for (uint64_t V = 1; V < 254; V++) Many.push_back({V, "x"});
  List = Kind("orderedlist", "Big", "", 1, Options(Many));
  List["value"] = std::vector<int>(254, 0);
  TestMachine Big = TestMachine::FromJson(MachineWith(json::array({List})));
  R = Big.Run({"-r", "Big"});
  EXPECT_EQ(R.out,
            "Start Get value\nBig: its text of 16792963 bytes is longer than the 16777216 bytes an ordered list "
            "may show; not shown\n" +
                std::string(kFailureLine));
  EXPECT_EQ(R.status, 5);
}

// Args holds separate command words: the first is name:value, and any others are further elements
// of an ordered list. A single value is written in Stored as a vector of one.
struct WriteCase {
  std::vector<std::string> Args; // after -w
  std::string Out;
  int Status;
  std::vector<uint64_t> Stored; // the item's value afterwards (elements of a list)
};

TEST(CliOptionDisplay, WritesAreCheckedAgainstTheOptionRecord) {
  const std::string Failed = kFailureLine;
  const std::string ListRefused = "Set List1 value failed,Optional:( 1 2 3 );\n";
  const WriteCase Cases[] = {
      {{"Num1:0x10"}, "Set Num1 = 0x10; ( 0x10 ~ 0x20 ) Numeric byte\n", 0, {0x10}},
      {{"Num1:0x20"}, "Set Num1 = 0x20; ( 0x10 ~ 0x20 ) Numeric byte\n", 0, {0x20}},
      {{"Num1:0x21"},
       "Set Num1 = 0x21 failed;The value should be optional:( 0x10 ~ 0x20 ) Numeric byte\n" + Failed,
       2,
       {0x10}},
      {{"Num1:0xF"},
       "Set Num1 = 0xF failed;The value should be optional:( 0x10 ~ 0x20 ) Numeric byte\n" + Failed,
       2,
       {0x10}},
      {{"Num8:0xFFFFFFFFFFFFFFFF"},
       "Set Num8 = 0xFFFFFFFFFFFFFFFF; ( 0x1000000000 ~ 0xFFFFFFFFFFFFFFFF ) Numeric qword\n",
       0,
       {0xFFFFFFFFFFFFFFFFULL}},
      {{"Num8:0xFFFFFFFFF"},
       "Set Num8 = 0xFFFFFFFFF failed;The value should be optional:( 0x1000000000 ~ 0xFFFFFFFFFFFFFFFF ) Numeric "
       "qword\n" +
           Failed,
       2,
       {0x1000000000ULL}},
      {{"One1:1"}, "Set One1 = 0x1; ( 0x0 = Off 0x1 = On ) One-of byte\n", 0, {1}},
      // A value with bits above the element's width matches no option.
      {{"One1:0x101"},
       "Set One1 = 0x101 failed;The value should be optional:( 0x0 = Off 0x1 = On ) One-of byte\n" + Failed,
       2,
       {0}},
      {{"One2:0x100"}, "Set One2 = 0x100; ( 0x80 = 128 0x100 = 256 ) One-of word\n", 0, {0x100}},
      {{"One8:0x10000000000"},
       "Set One8 = 0x10000000000; ( 0x4000000000 = 256G 0x10000000000 = 1T ) One-of qword\n",
       0,
       {0x10000000000ULL}},
      {{"Check1:2"},
       "Set Check1 = 0x2 failed;The value should be optional:( 0x0 0x1 ) Checkbox byte\n" + Failed,
       2,
       {0}},
      {{"Check4:1"}, "Set Check4 = 0x1; ( 0x0 0x1 ) Checkbox dword\n", 0, {1}},
      // Elements are judged on their low-order bits and stored at the width;
      // repeats are looked for on all 64 bits.
      {{"List1:0x101", "2", "3"}, "Set List1 = 0x101 0x2 0x3\n", 0, {1, 2, 3}},
      {{"List1:0x101", "1", "2"}, "Set List1 = 0x101 0x1 0x2\n", 0, {1, 1, 2}},
      {{"List1:1", "1", "2"}, ListRefused + Failed, 2, {1, 2, 3}},
      {{"List1:1", "2", "4"}, ListRefused + Failed, 2, {1, 2, 3}},
      {{"List1:1", "2"}, ListRefused + "And This vaule num :2 should be :3\n" + Failed, 2, {1, 2, 3}},
      {{"List1:3", "2", "1", "1"}, ListRefused + "And This vaule num :4 should be :3\n" + Failed, 2, {1, 2, 3}},
      {{"List1:3"}, ListRefused + "And This vaule num :1 should be :3\n" + Failed, 2, {1, 2, 3}},
      {{"List8:2", "0x100000000"}, "Set List8 = 0x2 0x100000000\n", 0, {2, 0x100000000ULL}},
      {{"List8:2", "2"}, "Set List8 value failed,Optional:( 100000000 2 );\n" + Failed, 2, {0x100000000ULL, 2}},
      {{"Raw:0x42"}, "Set Raw = 0x42 failed;The value should be optional:( ) Text entry\n" + Failed, 2, {0x42}},
  };
  for (const WriteCase &C : Cases) {
    SCOPED_TRACE(C.Args[0]);
    TestMachine M = TestMachine::FromJson(MachineWith(Items()));
    std::vector<std::string> Args = {"-w"};
    Args.insert(Args.end(), C.Args.begin(), C.Args.end());
    CliResult R = M.Run(Args);
    EXPECT_EQ(R.out, C.Out) << C.Args[0];
    EXPECT_EQ(R.status, C.Status) << C.Args[0];
    std::string Item = C.Args[0].substr(0, C.Args[0].find(':'));
    json Value = ItemValue(M.State(), Item);
    std::vector<uint64_t> Stored;
    if (Value.is_array()) {
      for (const json &E : Value) Stored.push_back(JsonNumber(E));
    } else {
      Stored.push_back(JsonNumber(Value));
    }
    EXPECT_EQ(Stored, C.Stored) << C.Args[0];
    bool Written = false;
    for (const json &Entry : R.trace) Written = Written || Entry["sub"] == 49;
    EXPECT_EQ(Written, C.Status == 0) << C.Args[0] << ": a refused value never reaches the firmware";
  }
}

TEST(OptionDisplay, AnItemThatIsNoOrderedListLeavesTheTextBufferAlone) {
  LoadedCatalogue L;
  // Loading comes first because the name lookup below needs the catalogue; ASSERT ends the test
  // here instead of going on without it.
  ASSERT_EQ(L.Load(MachineWith(Items())), 0);
  int Index = FindNameAddress("One1");
  // The index is cast to UINT32 for the call, which would turn a negative result into a huge
  // index, so the test must stop before that.
  ASSERT_GE(Index, 0);
  // Filling the whole buffer with a visible character makes any write show, even a lone terminator
  // at the start.
  std::vector<CHAR8> Text(ORDERED_LIST_TEXT_SIZE, '#');
  UPDATE_VALUE_PARAMETER Record = {};
  strcpy(Record.NameString, "One1");
  // Both values are options of One1, so an unknown element cannot be the reason that nothing is
  // printed.
  UINT64 List[2] = {0, 1};
  PrintOrderedList(&Record, (UINT32)Index, List, Text.data());
  // Built from the full range and not as a C string, so bytes behind a terminator are compared
  // too.
  EXPECT_EQ(std::string(Text.begin(), Text.end()), std::string(ORDERED_LIST_TEXT_SIZE, '#'));
}

} // namespace
