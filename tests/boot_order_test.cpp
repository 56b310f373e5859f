// SPDX-License-Identifier: MIT
// The boot order: -r BootOrder and -w BootOrder:... on small machines, and
// the silent read and the reset in-process.
#include <string.h>

#include "uefi_fixture.h"
#include "KelCfg/boot_order.h"
#include "KelCfg/uefi_variables.h"

using namespace kelcfg_test;
using nlohmann::json;

namespace {

const char kRead[] = "Start Get value\n";
const char kTooSmall[] = "0x8000000000000005";
const std::string Failed = kelcfg_test::kFailureLine;
const std::string kAbsent = kelcfg_test::AbsentLine("BootOrder");
const std::string kRefused = kelcfg_test::RefusedLine("BootOrder");

// Attributes 7 is the ordinary case; tests pass 3 where they must see that a write keeps the
// attributes already stored.
json Order(const json &Entries, unsigned Attributes = 7) {
  return {{"name", "BootOrder"}, {"attributes", Attributes}, {"uint16", Entries}};
}

// Options 3 and 1 are listed; 2 is hidden, 5 inactive, 4 is in no order.
json MixedOptions() {
  // The order must stay the first element, because another test replaces element 0 to vary it. In
  // the option attributes, bit 1 is active and bit 8 is hidden, so option 2 with 9 is active and
  // still not listed.
  return json::array({Order({3, 1, 2, 5}), BootOption("Boot0001", 1, "UEFI PXE IPv4"),
                      BootOption("Boot0002", 9, "Enter Setup"), BootOption("Boot0003", 1, "UEFI OS"),
                      BootOption("Boot0004", 1, "UEFI Shell"), BootOption("Boot0005", 0, "Old Disk")});
}

TEST(CliBootOrder, ReadShowsOnlyActiveVisibleOptions) {
  TestMachine M = TestMachine::FromJson(VariableMachine(MixedOptions()));
  CliResult R = M.Run({"-r", "BootOrder"});
  EXPECT_EQ(R.out, std::string(kRead) + "BootOrder = 0003 0001\n;Boot0003 = UEFI OS\n;Boot0001 = UEFI PXE IPv4\n");
  EXPECT_EQ(R.err, "");
  EXPECT_EQ(R.status, 0);
  // Two requests for the order, four per entry: two passes of probe and read.
  std::vector<std::string> Requests = VariableRequests(R.trace);
  ASSERT_EQ(Requests.size(), 2u + 4 * 4);
  EXPECT_EQ(Requests[0], std::string("71 BootOrder len 0 rc ") + kTooSmall);
  // Four entries of two bytes each make the 8 bytes that the probe reported.
  EXPECT_EQ(Requests[1], "71 BootOrder len 8 rc 0x0");
  EXPECT_EQ(Requests[2], std::string("71 Boot0003 len 0 rc ") + kTooSmall);
  // The first pass over the options takes indices 2 to 9, two requests for each of four entries,
  // so index 10 starts the second pass at option 3 again. Hidden and inactive options cost the
  // same requests as listed ones, since their attributes are known only after the read.
  EXPECT_EQ(Requests[10], std::string("71 Boot0003 len 0 rc ") + kTooSmall);
  EXPECT_EQ(StoredVariable(M.State(), "BootOrder")["uint16"], json({3, 1, 2, 5}));
}

TEST(CliBootOrder, ReadEdgeCases) {
  // A Description without its zero unit ends with the option's data; a
  // character above U+00FF keeps its low byte.
  json Unterminated = {{"name", "Boot0007"},
                       {"hex", "010000000000"
                               "44006900730000"}};
  struct {
    const char *Name;
    json Variables;
    std::string Out;
    size_t Requests;
    int Status = 0;
    json Faults = json::array();
  } Cases[] = {
      {"odd trailing byte ignored",
       json::array({{{"name", "BootOrder"}, {"hex", "0100010001"}}, BootOption("Boot0001", 1, "Disk")}),
       "BootOrder = 0001 0001\n;Boot0001 = Disk\n;Boot0001 = Disk\n", 2 + 4 * 2},
      {"unterminated and wide descriptions",
       json::array({Order({7, 8}), Unterminated, BootOption("Boot0008", 1, "Disk \u4E2D")}),
       "BootOrder = 0007 0008\n;Boot0007 = Dis\n;Boot0008 = Disk -\n", 2 + 4 * 2},
      // An option that does not exist is shown, so that the order can be
      // mended; its probe is all that is asked of it.
      {"an order naming missing options", json::array({Order({1, 9, 2}), BootOption("Boot0001", 1, "Disk")}),
       "BootOrder = 0001 0009 0002\n;Boot0001 = Disk\n;Boot0009 = (no such boot option)\n"
       ";Boot0002 = (no such boot option)\n",
       2 + 2 * (2 + 1 + 1)},
      {"a missing option after hidden ones", json::array({Order({2, 9}), BootOption("Boot0002", 8, "Hidden")}),
       "BootOrder = 0009\n;Boot0009 = (no such boot option)\n", 2 + 2 * (2 + 1)},
      // Only an option that may exist and cannot be read fails the read.
      {"an option whose probe fails",
       json::array({Order({1, 2}), BootOption("Boot0001", 1, "Disk"), BootOption("Boot0002", 1, "Net")}),
       "Getvariable failed\n" + Failed, 2 + 2 + 1, 1,
       json::array({{{"sub", 71}, {"nth", 5}, {"rc", "0x8000000000000007"}}})},
      {"an option whose read fails", json::array({Order({1}), BootOption("Boot0001", 1, "Disk")}),
       "Getvariable failed\n" + Failed, 2 + 2, 1,
       json::array({{{"sub", 71}, {"nth", 4}, {"rc", "0x8000000000000007"}}})},
      // A description is whatever a boot loader stored: none of its bytes
      // ends the line (U+010A narrows to a line end).
      {"control bytes in descriptions",
       json::array({Order({1, 2}), BootOption("Boot0001", 1, "Evil USB\nBootTimeout = 9;"),
                    BootOption("Boot0002", 1,
                               "A\tB\rC\x7F"
                               "D\u010A"
                               "E\x1F")}),
       "BootOrder = 0001 0002\n;Boot0001 = Evil USB BootTimeout = 9;\n;Boot0002 = A B C D E \n", 2 + 4 * 2},
      {"no BootOrder", json::array({BootOption("Boot0001", 1, "Disk")}), kAbsent + Failed, 1, 1},
      {"an empty order", json::array({{{"name", "BootOrder"}, {"hex", "01"}}}), "BootOrder =\n", 2},
  };
  for (const auto &C : Cases) {
    TestMachine M = TestMachine::FromJson(VariableMachine(C.Variables, C.Faults));
    CliResult R = M.Run({"-r", "BootOrder"});
    EXPECT_EQ(R.out, kRead + C.Out) << C.Name;
    EXPECT_EQ(R.status, C.Status) << C.Name;
    EXPECT_EQ(VariableRequests(R.trace).size(), C.Requests) << C.Name;
  }
}

// A boot order that names an option that is gone is a state UEFI allows:
// every form that reads the order shows it, a file of it writes it back as
// it was, and an order that leaves the entry out mends it.
TEST(CliBootOrder, AnEntryWithoutItsOptionIsShownAndCanBeDropped) {
  const std::string Text = "BootOrder = 0001 0010\n;Boot0001 = Disk\n;Boot0010 = (no such boot option)\n";
  TestMachine M =
      TestMachine::FromJson(VariableMachine(json::array({Order({1, 0x10}), BootOption("Boot0001", 1, "Disk")})));
  CliResult Dump = M.Run({"-dump"});
  EXPECT_NE(Dump.out.find(Text), std::string::npos) << Dump.out;
  EXPECT_EQ(Dump.status, 0);

  WriteFile(M.File("in.cfg"), "BootOrder = 0000\n");
  CliResult Read = M.Run({"-rf", M.File("in.cfg"), "-o", M.File("out.cfg")});
  EXPECT_EQ(Read.out, "GetVariableValueGroup success\n");
  EXPECT_EQ(Read.status, 0);
  EXPECT_EQ(ReadFile(M.File("out.cfg")), Text);

  CliResult Write = M.Run({"-wf", M.File("out.cfg")});
  EXPECT_EQ(Write.out, "Set value Success\n");
  EXPECT_EQ(Write.status, 0);
  EXPECT_EQ(StoredVariable(M.State(), "BootOrder")["uint16"], json({1, 0x10}));

  CliResult Mend = M.Run({"-w", "BootOrder:0001"});
  EXPECT_EQ(Mend.out, "Set BootOrder : 0001\n");
  EXPECT_EQ(StoredVariable(M.State(), "BootOrder")["uint16"], json({1}));
}

// Digits are hexadecimal with or without a 0x prefix, parsing ends at the first other character,
// and the low 16 bits are kept. So 12345 becomes 2345, "1g" becomes 1, and text without a leading
// digit, or none at all, becomes 0.
TEST(CliBootOrder, WriteStoresTheNumbersAsHexadecimal) {
  struct {
    std::vector<std::string> Args;
    json Stored;
    std::string Out;
  } Cases[] = {
      {{"BootOrder:0003", "1", "2"}, {3, 1, 2}, "Set BootOrder : 0003 0001 0002\n"},
      {{"BootOrder:12345"}, {0x2345}, "Set BootOrder : 2345\n"},
      {{"BootOrder:0x000A"}, {10}, "Set BootOrder : 000A\n"},
      {{"BootOrder:", "0001"}, {0, 1}, "Set BootOrder : 0000 0001\n"},
      {{"BootOrder: 0Xab", "zz", "fFfF", "1g"}, {0xAB, 0, 0xFFFF, 1}, "Set BootOrder : 00AB 0000 FFFF 0001\n"},
  };
  for (const auto &C : Cases) {
    // The machine has no Boot0001, so the old entry 1 is not carried over and the stored order
    // holds just the numbers given.
    TestMachine M = TestMachine::FromJson(VariableMachine(json::array({Order({1}, 3)})));
    std::vector<std::string> Args = {"-w"};
    Args.insert(Args.end(), C.Args.begin(), C.Args.end());
    CliResult R = M.Run(Args);
    EXPECT_EQ(R.out, C.Out) << C.Args[0];
    EXPECT_EQ(R.status, 0) << C.Args[0];
    json Stored = StoredVariable(M.State(), "BootOrder");
    EXPECT_EQ(Stored["uint16"], C.Stored) << C.Args[0];
    EXPECT_EQ(Stored["attributes"], 3) << C.Args[0];
    std::vector<std::string> Requests = VariableRequests(R.trace);
    // The order's probe, its read and the write make three. Looking up a current entry that the
    // new order does not name adds more, so the exact count depends on the case.
    ASSERT_GE(Requests.size(), 3u) << C.Args[0];
    EXPECT_EQ(Requests[0], std::string("71 BootOrder len 0 rc ") + kTooSmall);
    // The write comes last, with two bytes per entry: three entries give len 6.
    EXPECT_EQ(Requests.back(), "72 BootOrder len " + std::to_string(2 * C.Stored.size()) + " rc 0x0");
  }
}

// What the reader shows is all a user can name: an entry of the current
// order whose option is hidden or inactive, and that the new order does not
// name, stays behind the named ones, in its order. An entry whose option
// does not exist goes.
TEST(CliBootOrder, WriteKeepsTheEntriesTheReaderDoesNotShow) {
  // In the first case 3 goes because the reader shows it and the user left it out, while 4 is
  // accepted though the current order lacks it. In the second, 5 is named and so is not repeated
  // at the end. In the third, 9 has no option and goes, and 2 is kept both times it occurs.
  const struct {
    std::vector<std::string> Args;
    json Current;
    json Stored;
  } Cases[] = {
      // 3 and 1 are listed; 2 is hidden, 5 inactive, 4 in no order.
      {{"BootOrder:0001", "0004"}, {3, 1, 2, 5}, {1, 4, 2, 5}},
      {{"BootOrder:0005", "0003"}, {3, 1, 2, 5}, {5, 3, 2}},
      {{"BootOrder:0003"}, {2, 9, 5, 2}, {3, 2, 5, 2}},
  };
  for (const auto &C : Cases) {
    json Variables = MixedOptions();
    Variables[0] = Order(C.Current);
    TestMachine M = TestMachine::FromJson(VariableMachine(Variables));
    std::vector<std::string> Args = {"-w"};
    Args.insert(Args.end(), C.Args.begin(), C.Args.end());
    CliResult R = M.Run(Args);
    // The confirmation lists the order as stored, kept entries included, and not just the numbers
    // on the command line.
    std::string Confirmation = "Set BootOrder :";
    for (const json &E : C.Stored) {
      char Entry[8];
      snprintf(Entry, sizeof Entry, " %04X", E.get<unsigned>());
      Confirmation += Entry;
    }
    EXPECT_EQ(R.out, Confirmation + "\n") << C.Args[0];
    EXPECT_EQ(R.status, 0) << C.Args[0];
    EXPECT_EQ(StoredVariable(M.State(), "BootOrder")["uint16"], C.Stored) << C.Args[0];
  }
}

TEST(CliBootOrder, WriteNeedsNoExistingOptionsAndStopsAtTheNextItem) {
  TestMachine M = TestMachine::FromJson(VariableMachine(json::array({Order({1})})));
  // An argument with its own name and colon ends the list of numbers. Entries may repeat and may
  // name options that do not exist.
  CliResult R = M.Run({"-w", "BootOrder:9", "9", "QuietBoot:0"});
  // Only the first 26 characters, the whole confirmation line, are compared; what follows belongs
  // to the QuietBoot item.
  EXPECT_EQ(R.out.substr(0, 26), "Set BootOrder : 0009 0009\n");
  EXPECT_EQ(StoredVariable(M.State(), "BootOrder")["uint16"], json({9, 9}));
}

// An absent order holds nothing to keep, so the write goes ahead. This differs from a probe that
// fails for another reason, which stops it.
TEST(CliBootOrder, WriteCreatesAnAbsentOrder) {
  TestMachine M = TestMachine::FromJson(VariableMachine(json::array()));
  CliResult R = M.Run({"-w", "BootOrder:2"});
  EXPECT_EQ(R.out, "Set BootOrder : 0002\n");
  EXPECT_EQ(StoredVariable(M.State(), "BootOrder")["uint16"], json({2}));
}

// Which entries the new order must keep is known only once the current
// order and its unnamed options are read: a read that fails writes nothing,
// rather than an order that drops them.
TEST(CliBootOrder, WriteNeedsWhatTheCurrentOrderHoldsRead) {
  const std::string Refused = "WriteBootOrder failed\n" + Failed;
  const struct {
    const char *Name;
    json Fault;
    std::string Out;
  } Cases[] = {
      {"the order's probe fails", {{"sub", 71}, {"nth", 1}, {"rc", "0x8000000000000007"}}, kRefused + Refused},
      {"the order reads short",
       {{"sub", 71}, {"nth", 2}, {"answer", {{"variableLen", 4}}}},
       "Variable BootOrder: the firmware answered 4 bytes where its probe reported 8; answer ignored\n" + kRefused +
           Refused},
      // Requests 3 and 4 read option 3; 5 is the probe of the hidden 2.
      {"a hidden option's probe fails",
       {{"sub", 71}, {"nth", 5}, {"rc", "0x8000000000000007"}},
       "Getvariable failed\n" + Refused},
      {"a hidden option's read fails",
       {{"sub", 71}, {"nth", 6}, {"rc", "0x8000000000000007"}},
       "Getvariable failed\n" + Refused},
  };
  for (const auto &C : Cases) {
    TestMachine M = TestMachine::FromJson(VariableMachine(MixedOptions(), json::array({C.Fault})));
    CliResult R = M.Run({"-w", "BootOrder:0001"});
    EXPECT_EQ(R.out, C.Out) << C.Name;
    EXPECT_EQ(R.status, 1) << C.Name;
    EXPECT_EQ(StoredVariable(M.State(), "BootOrder")["uint16"], json({3, 1, 2, 5})) << C.Name;
    for (const std::string &Request : VariableRequests(R.trace)) EXPECT_NE(Request.substr(0, 3), "72 ") << C.Name;
  }
}

TEST(CliBootOrder, RefusedWrites) {
  TestMachine Locked = TestMachine::FromJson(
      VariableMachine(json::array({{{"name", "BootOrder"}, {"readOnly", true}, {"uint16", {1}}}})));
  CliResult R = Locked.Run({"-w", "BootOrder:2"});
  EXPECT_EQ(R.out, "WriteBootOrder failed\n" + Failed);
  EXPECT_EQ(R.status, 1);
  EXPECT_EQ(StoredVariable(Locked.State(), "BootOrder")["uint16"], json({1}));

  // 1994 entries fill one request exactly; one more is refused before any request.
  TestMachine M = TestMachine::FromJson(VariableMachine(json::array({Order({1})})));
  std::vector<std::string> Args = {"-w", "BootOrder:1"};
  for (int K = 1; K < 1995; K++) Args.push_back("2");
  R = M.Run(Args);
  EXPECT_EQ(R.out, "BootOrder takes 1 to 1994 entries; 1995 given, nothing written\n" + Failed);
  EXPECT_EQ(R.status, 2);
  EXPECT_TRUE(VariableRequests(R.trace).empty());
  Args.pop_back();
  R = M.Run(Args);
  EXPECT_EQ(R.out.substr(0, 21), "Set BootOrder : 0001 ");
  EXPECT_EQ(StoredVariable(M.State(), "BootOrder")["uint16"].size(), 1994u);
}

using BootOrderInProcess = InProcessMachine;

TEST_F(BootOrderInProcess, SilentReadLeavesTheTextInTheBuffer) {
  Start(MixedOptions());
  // ReadBootOrder is told no size, so the buffer must have the full BOOT_ORDER_TEXT_SIZE. The
  // filler shows that the terminator comes from the call and not from a zeroed buffer.
  std::vector<char> Result(BOOT_ORDER_TEXT_SIZE, 'x');
  int Rc = -1;
  EXPECT_EQ(Printed([&] { Rc = ReadBootOrder(Result.data(), 0); }), "");
  EXPECT_EQ(Rc, 0);
  EXPECT_STREQ(Result.data(), "BootOrder = 0003 0001\n;Boot0003 = UEFI OS\n;Boot0001 = UEFI PXE IPv4\n");
}

TEST_F(BootOrderInProcess, TextStopsAtTheEndOfTheCallersBuffer) {
  Start(MixedOptions());
  // Room for the order line and the first description line only.
  const std::string Fits = "BootOrder = 0003 0001\n;Boot0003 = UEFI OS\n";
  std::vector<char> Result(Fits.size() + 1 + 4, 'x');
  int Rc = -1;
  std::string Out = Printed([&] { Rc = ReadBootOrderSized(Result.data(), Result.size() - 4, 1, nullptr); });
  EXPECT_EQ(Rc, 1);
  EXPECT_EQ(Out,
            Fits + "BootOrder text does not fit the " + std::to_string(Fits.size() + 1) + "-byte result buffer\n");
  EXPECT_STREQ(Result.data(), Fits.c_str());
  EXPECT_EQ(std::string(Result.end() - 4, Result.end()), "xxxx");
}

// The whole text and its terminator fill the buffer exactly, or the text
// is one byte too long for it.
TEST_F(BootOrderInProcess, TextOfExactlyTheBuffersSize) {
  Start(MixedOptions());
  const std::string Text = "BootOrder = 0003 0001\n;Boot0003 = UEFI OS\n;Boot0001 = UEFI PXE IPv4\n";
  // The first size leaves room for the terminator, the second holds the characters but not the
  // terminator and must fail.
  for (size_t Size : {Text.size() + 1, Text.size()}) {
    std::vector<char> Result(Size + 4, 'x');
    int Rc = -1;
    std::string Out = Printed([&] { Rc = ReadBootOrderSized(Result.data(), Size, 0, nullptr); });
    bool Fits = Size > Text.size();
    EXPECT_EQ(Rc, Fits ? 0 : 1) << Size;
    // The silent flag suppresses the text but not the error message.
    EXPECT_EQ(Out, Fits ? "" : "BootOrder text does not fit the " + std::to_string(Size) + "-byte result buffer\n");
    if (Fits) {
      EXPECT_STREQ(Result.data(), Text.c_str());
    }
    EXPECT_EQ(std::string(Result.end() - 4, Result.end()), "xxxx") << Size;
  }
}

TEST_F(BootOrderInProcess, ResetDeletesTheNamedOptionsAndTheOrder) {
  Start(json::array({Order({3, 9, 1}, 3), BootOption("Boot0001", 1, "A"), BootOption("Boot0003", 8, "B"),
                     BootOption("Boot0004", 1, "C")}));
  EXPECT_EQ(SetdefaultBootOrder(), 0);
  EXPECT_EQ(Stored("BootOrder", gEfiGlobalVariableGuid), nullptr);
  EXPECT_EQ(Stored("Boot0001", gEfiGlobalVariableGuid), nullptr);
  EXPECT_EQ(Stored("Boot0003", gEfiGlobalVariableGuid), nullptr);
  EXPECT_NE(Stored("Boot0004", gEfiGlobalVariableGuid), nullptr);
  std::vector<std::string> Expected = {
      std::string("71 BootOrder len 0 rc ") + kTooSmall, "71 BootOrder len 6 rc 0x0", "72 Boot0003 len 0 rc 0x0",
      "72 Boot0009 len 0 rc 0x800000000000000E",         "72 Boot0001 len 0 rc 0x0",  "72 BootOrder len 0 rc 0x0"};
  EXPECT_EQ(Requests(), Expected);
}

TEST_F(BootOrderInProcess, ResetWithoutAnOrderWritesNothing) {
  Start(json::array({BootOption("Boot0001", 1, "A")}));
  EXPECT_EQ(SetdefaultBootOrder(), 0);
  // The not-found answer to the probe is enough to end the reset with success, leaving Boot0001 in
  // place.
  EXPECT_EQ(Requests(), std::vector<std::string>{"71 BootOrder len 0 rc 0x800000000000000E"});
}

// A probe the firmware refuses is no proof that there is nothing to reset.
TEST_F(BootOrderInProcess, ResetFailsWhenTheOrderCannotBeProbed) {
  Start(json::array({Order({1}), BootOption("Boot0001", 1, "A")}),
        json::array({{{"sub", 71}, {"rc", "0x8000000000000007"}}}));
  EXPECT_EQ(SetdefaultBootOrder(), 1);
  EXPECT_NE(Stored("BootOrder", gEfiGlobalVariableGuid), nullptr);
  EXPECT_NE(Stored("Boot0001", gEfiGlobalVariableGuid), nullptr);
  // The failed probe is the only request, so nothing was deleted.
  EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(BootOrderInProcess, ResetFailsWhenTheOrderCannotBeDeleted) {
  Start(json::array({{{"name", "BootOrder"}, {"readOnly", true}, {"uint16", {1}}}, BootOption("Boot0001", 1, "A")}));
  EXPECT_EQ(SetdefaultBootOrder(), 1);
  // Options are deleted before the order, so Boot0001 is already gone when the refusal of the last
  // step makes the result 1.
  EXPECT_EQ(Stored("Boot0001", gEfiGlobalVariableGuid), nullptr);
}

} // namespace
