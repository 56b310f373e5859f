// SPDX-License-Identifier: MIT
// Reading and writing setup values: -r and -w through the command line,
// with the machine state and the requests afterwards, and the two record
// array operations called directly.
#include <string.h>

#include <gtest/gtest.h>

#include "catalogue_fixture.h"
#include "cli_harness.h"
#include "KelCfg/setup_values.h"

using namespace kelcfg_test;
using nlohmann::json;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// A std::string, so that literals can be joined to it with +. It ends the expected output of the
// runs that fail.
const std::string kFailed = kFailureLine;
const char kNotANumber[] = "Input variable should be Decimal or Hex start with 0x\n";
const char kLevelRange[] = "( 0x0 ~ 0xFFFFFFFFFFFFFFFF ) Level\n";

json Items() {
  return json::array({
      {{"name", "Level"},
       {"text", "Level"},
       {"kind", "numeric"},
       {"width", 8},
       {"min", 0},
       {"max", "0xFFFFFFFFFFFFFFFF"},
       {"value", 0}},
      {{"name", "QuietBoot"},
       {"text", "Quiet Boot"},
       {"kind", "oneof"},
       {"default", 1},
       {"value", 1},
       {"options", {{{"value", 0}, {"text", "Off"}}, {{"value", 1}, {"text", "On"}}}}},
      {{"name", "Order"},
       {"text", "Order"},
       {"kind", "orderedlist"},
       {"value", {3, 1, 0, 2}},
       {"options",
        {{{"value", 0}, {"text", "A"}},
         {{"value", 1}, {"text", "B"}},
         {{"value", 2}, {"text", "C"}},
         {{"value", 3}, {"text", "D"}}}}},
      {{"name", "Solo"},
       {"text", "Solo"},
       {"kind", "orderedlist"},
       {"width", 2},
       {"value", {0}},
       {"options", {{{"value", 5}, {"text", "Five"}}}}},
  });
}

// A fresh machine for each call, so that a case of a table never sees what an earlier case wrote.
// Faults lists the requests the firmware is to refuse or answer oddly, by sub-function and, where
// given, by their place in the count.
TestMachine Machine(const json &Faults = json::array()) {
  return TestMachine::FromJson(MachineWith(Items(), json::object(), Faults));
}

json ValueOf(const TestMachine &M, const std::string &Item) { return ItemValue(M.State(), Item); }

// The requests of one sub-function in a run, as (name, value) pairs.
std::vector<std::pair<std::string, json>> Requests(const CliResult &R, int Sub) {
  // The trace order is kept, so comparing the result checks the sequence of requests as well as
  // their number. An entry without a name or value gives an empty string or null instead of
  // throwing.
  std::vector<std::pair<std::string, json>> Out;
  for (const json &Entry : R.trace)
    if (Entry["sub"] == Sub) Out.push_back({Entry.value("name", ""), Entry.value("value", json())});
  return Out;
}

// The elements stand in their stored order, first together as two hex digits each, then one line
// per element. That line joins the item's name and the digits, so element 3 is shown as Order03
// with the text of option 3, D.
const char kOrderText[] = "Order = 03 01 00 02;Order\n;Order03 = D;\n;Order01 = B;\n;Order00 = A;\n;Order02 = C;\n";

// Foo fails by its name before a read request is sent for it, and Level after it is not tried. The
// trace therefore holds one read for QuietBoot and four for Order, and the output of both stays
// ahead of the failure.
TEST(CliSetupRead, ItemsAreReadUntilTheFirstFailure) {
  TestMachine M = Machine();
  CliResult R = M.Run({"-r", "QuietBoot", "Order", "Foo", "Level"});
  EXPECT_EQ(R.out, std::string("Start Get value\nQuietBoot = 0x1; ( 0x0 = Off 0x1 = On ) Quiet Boot\n") + kOrderText +
                       "Foo not found\n" + kFailed);
  EXPECT_EQ(R.status, 2);
  // The ordered list of four elements takes four requests.
  std::vector<std::pair<std::string, json>> Expected = {
      {"QuietBoot", 1}, {"Order", 3}, {"Order", 1}, {"Order", 0}, {"Order", 2}};
  EXPECT_EQ(Requests(R, 50), Expected);
}

// A refused repeat has no element to give: what the mailbox still holds is
// the element before, and a list shown with it would read as the value.
TEST(CliSetupRead, AnErrorInARepeatedRequestShowsNoList) {
  // The first repeat and the last one. With 4, three elements have already arrived, yet none may
  // be printed. The refused request is itself traced and nothing follows it, so the number of
  // requests equals Nth.
  for (int Nth : {2, 4}) {
    TestMachine M = Machine({{{"sub", 50}, {"nth", Nth}, {"rc", "0x8000000000000007"}}});
    CliResult R = M.Run({"-r", "Order"});
    EXPECT_EQ(R.out, "Start Get value\nGet Order value failed:8000000000000007\n" + kFailed) << Nth;
    EXPECT_EQ(R.status, 7) << Nth;
    EXPECT_EQ(Requests(R, 50).size(), (size_t)Nth) << Nth;
  }
}

TEST(CliSetupRead, RefusalsAndNamesThatMatchNoItem) {
  const std::string Long(70, 'x');
  const struct {
    const char *Name;
    json Faults;
    std::string Item;
    std::string Out;
    int Status;
  } Cases[] = {
      {"firmware refuses",
       {{{"sub", 50}, {"rc", "0x8000000000000007"}}},
       "QuietBoot",
       "Get QuietBoot value failed:8000000000000007\n",
       7},
      {"firmware refuses the first element",
       {{{"sub", 50}, {"rc", "0x8000000000000007"}}},
       "Order",
       "Get Order value failed:8000000000000007\n",
       7},
      {"letter case differs", json::array(), "quietboot", "quietboot not found\n", 2},
      {"name of 70 characters", json::array(), Long, Long.substr(0, 64) + " not found\n", 2},
  };
  for (const auto &C : Cases) {
    TestMachine M = Machine(C.Faults);
    CliResult R = M.Run({"-r", C.Item});
    EXPECT_EQ(R.out, "Start Get value\n" + C.Out + kFailed) << C.Name;
    EXPECT_EQ(R.status, C.Status) << C.Name;
  }
}

TEST(CliSetupWrite, ValuesAreNumbersInCNotation) {
  const uint64_t All = 0xFFFFFFFFFFFFFFFFULL;
  const struct {
    const char *Argument;
    uint64_t Value;
  } Cases[] = {
      {"Level:0x1F", 31},
      {"Level:0X1f", 31},
      {"Level:31", 31},
      {"Level:037", 31},
      {"Level: 31", 31},
      {"Level:+31", 31},
      {"Level::31", 31},
      {":Level:31", 31},
      {"Level:31:7", 31},
      {"Level:-1", All},
      {"Level:99999999999999999999", All},
  };
  for (const auto &C : Cases) {
    TestMachine M = Machine();
    CliResult R = M.Run({"-w", C.Argument});
    char Line[64];
    snprintf(Line, sizeof Line, "Set Level = 0x%llX; ", (unsigned long long)C.Value);
    EXPECT_EQ(R.out, Line + std::string(kLevelRange)) << C.Argument;
    EXPECT_EQ(R.status, 0) << C.Argument;
    EXPECT_EQ(JsonNumber(ValueOf(M, "Level")), C.Value) << C.Argument;
  }
}

TEST(CliSetupWrite, AValueThatIsNotANumberEndsTheCommandWithOne) {
  const std::string Written = std::string("Set Level = 0x1; ") + kLevelRange;
  const struct {
    std::vector<std::string> Args;
    std::string Before;
  } Cases[] = {
      {{"Level:0x1G"}, ""},   {{"Level:12abc"}, ""},      {{"Level:"}, ""},
      {{"::"}, ""},           {{"Level:31 "}, ""},        {{"Level:0x"}, ""},
      {{"Order:2", "x"}, ""}, {{"Order:2", "1", ""}, ""}, {{"Level:1", "QuietBoot:x", "Level:2"}, Written},
  };
  for (const auto &C : Cases) {
    TestMachine M = Machine();
    std::vector<std::string> Args = {"-w"};
    Args.insert(Args.end(), C.Args.begin(), C.Args.end());
    CliResult R = M.Run(Args);
    EXPECT_EQ(R.out, C.Before + kNotANumber + kFailed) << C.Args[0];
    EXPECT_EQ(R.status, 1) << C.Args[0];
    EXPECT_EQ(Requests(R, 49).size(), C.Before.empty() ? 0u : 1u) << C.Args[0];
  }
}

TEST(CliSetupWrite, ItemsAreWrittenInOrderUntilTheFirstFailure) {
  TestMachine M = Machine();
  CliResult R = M.Run({"-w", "QuietBoot:0", "Order:0", "1", "2", "3", "Level:5", "Level:6", "7"});
  EXPECT_EQ(R.out, "Set QuietBoot = 0x0; ( 0x0 = Off 0x1 = On ) Quiet Boot\nSet Order = 0x0 0x1 0x2 0x3\n"
                   "Set Level = 0x5; " +
                       std::string(kLevelRange) + "Set Level = 0x6; " + kLevelRange);
  EXPECT_EQ(R.status, 0);
  std::vector<std::pair<std::string, json>> Expected = {{"QuietBoot", 0}, {"Order", 0}, {"Order", 1}, {"Order", 2},
                                                        {"Order", 3},     {"Level", 5}, {"Level", 6}};
  EXPECT_EQ(Requests(R, 49), Expected);
  EXPECT_EQ(ValueOf(M, "QuietBoot"), 0);
  EXPECT_EQ(ValueOf(M, "Order"), json({0, 1, 2, 3}));
  EXPECT_EQ(ValueOf(M, "Level"), 6);

  R = M.Run({"-w", "QuietBoot:1", "Foo:1", "Level:9"});
  EXPECT_EQ(R.out, "Set QuietBoot = 0x1; ( 0x0 = Off 0x1 = On ) Quiet Boot\nFoo not found\n" + kFailed);
  EXPECT_EQ(R.status, 2);
  EXPECT_EQ(ValueOf(M, "QuietBoot"), 1);
  EXPECT_EQ(ValueOf(M, "Level"), 6);
}

// With one option the list has one element, so the value after the colon is enough. The state
// still keeps it as an array.
TEST(CliSetupWrite, AListOfOneElementTakesTheItemsOwnValue) {
  TestMachine M = Machine();
  CliResult R = M.Run({"-w", "Solo:5"});
  EXPECT_EQ(R.out, "Set Solo = 0x5\n");
  EXPECT_EQ(R.status, 0);
  EXPECT_EQ(ValueOf(M, "Solo"), json({5}));
}

TEST(CliSetupWrite, TheFirmwareRefusingAWrite) {
  const struct {
    const char *Name;
    json Fault;
    std::vector<std::string> Args;
    std::string Out;
    size_t Requests;
    const char *Item;
    json Stored;
  } Cases[] = {
      {"single value",
       {{"sub", 49}, {"rc", "0x8000000000000007"}},
       {"QuietBoot:0"},
       "Set QuietBoot = 0x0 failed; ( 0x0 = Off 0x1 = On ) Quiet Boot\n",
       1,
       "QuietBoot",
       1},
      // Every element is reported; the two sent before the refusal stay.
      {"third element of a list",
       {{"sub", 49}, {"nth", 3}, {"rc", "0x8000000000000007"}},
       {"Order:0", "1", "2", "3"},
       "Set Order = 0x0 0x1 0x2 0x3 failed\n",
       3,
       "Order",
       {0, 1, 0, 2}},
  };
  for (const auto &C : Cases) {
    TestMachine M = Machine(json::array({C.Fault}));
    std::vector<std::string> Args = {"-w"};
    Args.insert(Args.end(), C.Args.begin(), C.Args.end());
    CliResult R = M.Run(Args);
    EXPECT_EQ(R.out, C.Out + kFailed) << C.Name;
    EXPECT_EQ(R.status, 7) << C.Name;
    EXPECT_EQ(Requests(R, 49).size(), C.Requests) << C.Name;
    EXPECT_EQ(ValueOf(M, C.Item), C.Stored) << C.Name;
  }
}

TEST(CliSetupValues, EveryKindOnTheDemoMachine) {
  TestMachine M = TestMachine::FromProfile("demo");
  CliResult W =
      M.Run({"-w", "ProcessorHyperThreading:0", "ProcessorActiveCores:8", "QuietBoot:0",
             "PcieMmioHighBase:0x10000000000", "OptionRomExecutionOrder:0x40000", "0x30000", "0x20000", "0x10000"});
  EXPECT_EQ(W.status, 0) << W.out;
  CliResult R = M.Run({"-r", "ProcessorHyperThreading", "ProcessorActiveCores", "QuietBoot", "PcieMmioHighBase",
                       "OptionRomExecutionOrder"});
  EXPECT_EQ(R.out, "Start Get value\n"
                   "ProcessorHyperThreading = 0x0; ( 0x0 = Disabled 0x1 = Enabled ) Hyper-Threading\n"
                   "ProcessorActiveCores = 0x8; ( 0x0 ~ 0x40 ) Active Cores per Socket (0 = all)\n"
                   "QuietBoot = 0x0; ( 0x0 0x1 ) Quiet Boot\n"
                   "PcieMmioHighBase = 0x10000000000; ( 0x4000000000 = 256G 0x10000000000 = 1T 0x20000000000 = 2T "
                   "0x400000000000 = 64T ) MMIO High Base\n"
                   "OptionRomExecutionOrder = 00040000 00030000 00020000 00010000;Option ROM Execution Order\n"
                   ";OptionRomExecutionOrder00040000 = Onboard RAID;\n;OptionRomExecutionOrder00030000 = Slot 2;\n"
                   ";OptionRomExecutionOrder00020000 = Slot 1;\n;OptionRomExecutionOrder00010000 = Onboard LAN;\n");
  EXPECT_EQ(R.status, 0);
}

// Items near the end of 3000 are found only if the later pieces of the catalogue are joined
// correctly. The first item is a list of three elements, so the fourth argument begins a new item.
TEST(CliSetupValues, ItemsFarIntoASyntheticCatalogue) {
  TestMachine M = TestMachine::FromProfile("synthetic:3000");
  CliResult W = M.Run({"-w", "Synth02998Priority:0x202", "0", "0x101", "Synth02997Limit:0x2000"});
  EXPECT_EQ(W.out, "Set Synth02998Priority = 0x202 0x0 0x101\n"
                   "Set Synth02997Limit = 0x2000; ( 0x1000 ~ 0x100000 ) Synthetic setting 2997\n");
  CliResult R = M.Run({"-r", "Synth02998Priority"});
  EXPECT_EQ(R.out, "Start Get value\nSynth02998Priority = 0202 0000 0101;Synthetic setting 2998\n"
                   ";Synth02998Priority0202 = Port 2;\n;Synth02998Priority0000 = Port 0;\n"
                   ";Synth02998Priority0101 = Port 1;\n");
}

// --- The record array operations, called directly. ---

json NumericItems(size_t Count) {
  // No value is given, and the tests rely on such items starting at 0. Two bytes hold the largest
  // value written here, 1000 + 111 = 1111.
  json Items = json::array();
  for (size_t K = 0; K < Count; K++) {
    char Name[32];
    snprintf(Name, sizeof Name, "I%03zu", K);
    Items.push_back({{"name", Name}, {"kind", "numeric"}, {"width", 2}, {"min", 0}, {"max", 0xFFFF}});
  }
  return Items;
}

// Records I000, I001, ... with the values Base, Base + 1, ...; never empty,
// so that its data pointer is a real buffer.
std::vector<UPDATE_VALUE_PARAMETER> Records(size_t Count, uint64_t Base) {
  std::vector<UPDATE_VALUE_PARAMETER> Out;
  for (size_t K = 0; K < Count; K++) {
    char Name[32];
    snprintf(Name, sizeof Name, "I%03zu", K);
    Out.push_back(ValueRecord(Name, Base + K));
  }
  // This placeholder is not part of the count. Callers must work out their byte length from Count,
  // not from the size of the vector, or a request for no records would carry one.
  if (Out.empty()) Out.push_back(ValueRecord("", 0));
  return Out;
}

class SetupArrays : public testing::Test {
protected:
  // (offset, size, records) of every request of Sub so far.
  std::vector<std::vector<int>> Pieces(int Sub) {
    std::vector<std::vector<int>> Out;
    for (const json &Entry : kelcfg_test::ReadTrace(trace_))
      if (Entry["sub"] == Sub) Out.push_back({Entry["offset"], Entry["size"], Entry["records"]});
    return Out;
  }
  kelcfg_test::ScopedTempDir dir_;
  // Built from dir_, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  std::string trace_ = dir_.File("trace.jsonl");
};

// A record has 72 bytes, so 56 of them make 4032, the most that fit whole into 4096. The offset is
// the number of the piece, not a byte position. When more pieces follow, a write announces 4096
// bytes and a read 4032, while the last piece gives its exact size. An empty array still costs one
// request.
TEST_F(SetupArrays, RequestsAreCutEvery56Records) {
  typedef std::vector<std::vector<int>> P;
  const struct {
    size_t Records;
    P SetMany, GetMany;
  } Cases[] = {
      {0, P{{0, 0, 0}}, P{{0, 0, 0}}},
      {56, P{{0, 4032, 56}}, P{{0, 4032, 56}}},
      {57, P{{0, 4096, 56}, {1, 72, 1}}, P{{0, 4032, 56}, {1, 72, 1}}},
      {112, P{{0, 4096, 56}, {1, 4032, 56}}, P{{0, 4032, 56}, {1, 4032, 56}}},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Records);
    // The cases share one trace path, so the old file goes first and Pieces sees the requests of
    // this case alone.
    unlink(trace_.c_str());
    LoadedCatalogue L;
    ASSERT_EQ(L.Load(MachineWith(NumericItems(112)), trace_), 0);
    uint32_t Bytes = (uint32_t)(C.Records * sizeof(UPDATE_VALUE_PARAMETER));

    std::vector<UPDATE_VALUE_PARAMETER> Set = Records(C.Records, 1000);
    CaptureStdout();
    EXPECT_EQ(SetAllVariableValue(Set.data(), Bytes), EFI_SUCCESS);
    EXPECT_EQ(GetCapturedStdout(), "Set value Success\n");
    for (size_t K = 0; K < 112; K++)
      EXPECT_EQ(L.emulated.machine.items[K].value[0], K < C.Records ? 1000 + K : 0) << K;

    std::vector<UPDATE_VALUE_PARAMETER> Get = Records(C.Records, 0);
    // The buffer needs one byte more than the records, because a zero is written behind them. The
    // 0xEE filling makes that zero visible, even for no records, where Out[0] is checked.
    std::vector<UINT8> Out(Bytes + 1, 0xEE);
    EXPECT_EQ(SmiGetVariableValue((UINT8 *)Get.data(), Bytes, Out.data()), EFI_SUCCESS);
    EXPECT_EQ(memcmp(Out.data(), Set.data(), Bytes), 0);
    EXPECT_EQ(Out[Bytes], 0);

    EXPECT_EQ(Pieces(51), C.SetMany);
    EXPECT_EQ(Pieces(52), C.GetMany);
  }
}

TEST_F(SetupArrays, AnOrderedListMaySpanTwoRequests) {
  json Items = NumericItems(54);
  Items.push_back({{"name", "List"},
                   {"kind", "orderedlist"},
                   {"options",
                    {{{"value", 0}, {"text", "A"}},
                     {{"value", 1}, {"text", "B"}},
                     {{"value", 2}, {"text", "C"}},
                     {{"value", 3}, {"text", "D"}}}}});
  Items.push_back({{"name", "Tail"}, {"kind", "numeric"}, {"min", 0}, {"max", 9}});
  LoadedCatalogue L;
  ASSERT_EQ(L.Load(MachineWith(Items), trace_), 0);
  // Records 54 and 55 end the first request, 56 and 57 begin the second.
  std::vector<UPDATE_VALUE_PARAMETER> Set = Records(54, 100);
  for (uint64_t V : {3, 2, 1, 0}) Set.push_back(ValueRecord("List", V));
  Set.push_back(ValueRecord("Tail", 9));
  uint32_t Bytes = (uint32_t)(Set.size() * sizeof(UPDATE_VALUE_PARAMETER));
  CaptureStdout();
  EXPECT_EQ(SetAllVariableValue(Set.data(), Bytes), EFI_SUCCESS);
  GetCapturedStdout();
  EXPECT_EQ(L.emulated.machine.items[54].value, std::vector<uint64_t>({3, 2, 1, 0}));
  EXPECT_EQ(L.emulated.machine.items[55].value, std::vector<uint64_t>({9}));

  std::vector<UPDATE_VALUE_PARAMETER> Get = Set;
  for (UPDATE_VALUE_PARAMETER &R : Get) R.ModifyValue = 0;
  std::vector<UINT8> Out(Bytes + 1, 0xEE);
  EXPECT_EQ(SmiGetVariableValue((UINT8 *)Get.data(), Bytes, Out.data()), EFI_SUCCESS);
  EXPECT_EQ(memcmp(Out.data(), Set.data(), Bytes), 0);
}

// The second of two requests is refused in both directions. The pieces before it are not undone,
// and the caller gets EFI_ABORTED instead of the firmware's own code.
TEST_F(SetupArrays, AFailedRequestEndsTheArray) {
  json Faults = {{{"sub", 51}, {"nth", 2}, {"rc", "0x8000000000000007"}},
                 {{"sub", 52}, {"nth", 2}, {"rc", "0x8000000000000007"}}};
  LoadedCatalogue L;
  ASSERT_EQ(L.Load(MachineWith(NumericItems(112), json::object(), Faults)), 0);
  std::vector<UPDATE_VALUE_PARAMETER> Set = Records(112, 1000);
  uint32_t Bytes = 112 * sizeof(UPDATE_VALUE_PARAMETER);
  CaptureStdout();
  EXPECT_EQ(SetAllVariableValue(Set.data(), Bytes), EFI_ABORTED);
  EXPECT_EQ(GetCapturedStdout(), "Set value failed\n");
  EXPECT_EQ(L.emulated.machine.items[55].value[0], 1055u);
  EXPECT_EQ(L.emulated.machine.items[56].value[0], 0u);

  std::vector<UPDATE_VALUE_PARAMETER> Get = Records(112, 0);
  std::vector<UINT8> Out(Bytes + 1, 0xEE);
  CaptureStdout();
  EXPECT_EQ(SmiGetVariableValue((UINT8 *)Get.data(), Bytes, Out.data()), EFI_ABORTED);
  EXPECT_EQ(GetCapturedStdout(), "Get setup variable value failed\n");
  // The 56 records of the first piece were delivered, with the values the failed write had stored.
  // The zero follows them directly at byte 4032, so the end of the valid data can be seen after a
  // failure too.
  EXPECT_EQ(memcmp(Out.data(), Set.data(), 4032), 0);
  EXPECT_EQ(Out[4032], 0);
}

// The first answer claims 100000 bytes, while Out has 57 * 72 + 1 = 4105. Copying by the answered
// size would run far past its end. The call still succeeds and sets the closing zero; the records
// themselves are not compared.
TEST_F(SetupArrays, AnAnsweredSizeBeyondTheBufferIsNotCopied) {
  json Faults = {{{"sub", 52}, {"nth", 1}, {"answer", {{"size", 100000}}}}};
  LoadedCatalogue L;
  ASSERT_EQ(L.Load(MachineWith(NumericItems(57), json::object(), Faults)), 0);
  uint32_t Bytes = 57 * sizeof(UPDATE_VALUE_PARAMETER);
  std::vector<UPDATE_VALUE_PARAMETER> Get = Records(57, 0);
  std::vector<UINT8> Out(Bytes + 1, 0xEE);
  EXPECT_EQ(SmiGetVariableValue((UINT8 *)Get.data(), Bytes, Out.data()), EFI_SUCCESS);
  EXPECT_EQ(Out[Bytes], 0);
}

} // namespace
