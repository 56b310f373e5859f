// SPDX-License-Identifier: MIT
// The UEFI and legacy boot group orders from the command line, and their
// resets in-process.
#include <string.h>

#include "uefi_fixture.h"
#include "KelCfg/group_order.h"
#include "KelCfg/uefi_variables.h"

using namespace kelcfg_test;
using nlohmann::json;

namespace {

// Builds one variable entry for a machine file, each code stored as one byte. The guid "kel" is
// the one the in-process tests look up as gKelGlobalVariableGuid. "readOnly" is added only when
// asked for; with it the firmware refuses both a new value and a deletion.
json GroupOrder(const char *Name, const json &Codes, unsigned Attributes = 7, bool ReadOnly = false) {
  json V = {{"name", Name}, {"guid", "kel"}, {"attributes", Attributes}, {"uint8", Codes}};
  if (ReadOnly) V["readOnly"] = true;
  return V;
}

// The two families use the same six names, the legacy codes lying 128 higher: HDD is 0 or 128, ODD
// 1 or 129, and so on to OTHERS, 5 or 133.
const json kUefiSix = {0, 1, 2, 3, 4, 5};
const json kLegacySix = {128, 129, 130, 131, 132, 133};

// Splits at every single space: two in a row would give an empty word, a trailing one gives none.
// An empty text gives no words at all, so a caller that takes the first word needs a text that is
// not empty.
std::vector<std::string> Words(const std::string &Text) {
  std::vector<std::string> Out;
  size_t Start = 0;
  while (Start < Text.size()) {
    size_t End = Text.find(' ', Start);
    if (End == std::string::npos) End = Text.size();
    Out.push_back(Text.substr(Start, End - Start));
    Start = End + 1;
  }
  return Out;
}

TEST(CliGroupOrder, ReadShowsTheCodesOfItsOwnFamilyOnly) {
  TestMachine M =
      TestMachine::FromJson(VariableMachine(json::array({GroupOrder("UefiBootGroupOrder", {1, 0, 6, 2, 130, 3, 4, 5}),
                                                         GroupOrder("LegacyBootGroupOrder", {133, 5, 128})})));
  CliResult R = M.Run({"-r", "UefiBootGroupOrder", "LegacyBootGroupOrder"});
  EXPECT_EQ(R.out, "Start Get value\n"
                   "UefiBootGroupOrder = ODD HDD USB_DISK USB_ODD PXE OTHERS;\n"
                   "LegacyBootGroupOrder = OTHERS HDD;\n");
  EXPECT_EQ(R.status, 0);
  std::vector<std::string> Expected = {
      "71 UefiBootGroupOrder len 0 rc 0x8000000000000005", "71 UefiBootGroupOrder len 8 rc 0x0",
      "71 LegacyBootGroupOrder len 0 rc 0x8000000000000005", "71 LegacyBootGroupOrder len 3 rc 0x0"};
  EXPECT_EQ(VariableRequests(R.trace), Expected);
}

TEST(CliGroupOrder, ReadOfAnAbsentOrderFails) {
  TestMachine M = TestMachine::FromJson(VariableMachine(json::array()));
  CliResult R = M.Run({"-r", "LegacyBootGroupOrder"});
  EXPECT_EQ(R.out, "Start Get value\n" + kelcfg_test::AbsentLine("LegacyBootGroupOrder") + kFailureLine);
  EXPECT_EQ(R.status, 1);
  EXPECT_EQ(VariableRequests(R.trace).size(), 1u);
}

TEST(CliGroupOrder, WriteStoresTheCodesOfTheNames) {
  struct {
    const char *Variable;
    json Current;
    std::string Names;
    json Stored;
  } Cases[] = {
      {"UefiBootGroupOrder", kUefiSix, "ODD HDD USB_DISK USB_ODD PXE OTHERS", {1, 0, 2, 3, 4, 5}},
      {"LegacyBootGroupOrder", kLegacySix, "OTHERS PXE USB_ODD USB_DISK ODD HDD", {133, 132, 131, 130, 129, 128}},
      // Only the count must match: PXE is not in the current order.
      {"UefiBootGroupOrder", {0, 1, 2, 3, 5}, "PXE OTHERS HDD ODD USB_DISK", {4, 5, 0, 1, 2}},
      {"LegacyBootGroupOrder", {128}, "OTHERS", {133}},
  };
  for (const auto &C : Cases) {
    // The attributes are 3 here, not the default 7, so that a write which put fixed attributes in
    // place of the stored ones would show below.
    TestMachine M = TestMachine::FromJson(VariableMachine(json::array({GroupOrder(C.Variable, C.Current, 3)})));
    std::vector<std::string> Names = Words(C.Names);
    // Only the first name is joined to the variable by the colon; the others follow as arguments
    // of their own, as in "UefiBootGroupOrder:ODD" "HDD" "USB_DISK".
    std::vector<std::string> Args = {"-w", std::string(C.Variable) + ":" + Names[0]};
    Args.insert(Args.end(), Names.begin() + 1, Names.end());
    CliResult R = M.Run(Args);
    EXPECT_EQ(R.out, "Set " + std::string(C.Variable) + " : " + C.Names + "\n") << C.Names;
    EXPECT_EQ(R.status, 0);
    json Stored = StoredVariable(M.State(), C.Variable);
    EXPECT_EQ(Stored["uint8"], C.Stored) << C.Names;
    EXPECT_EQ(Stored["attributes"], 3) << C.Names;
    // The write must be the last request, and its length is the number of names, since a code
    // takes one byte: five names give "len 5".
    EXPECT_EQ(VariableRequests(R.trace).back(),
              "72 " + std::string(C.Variable) + " len " + std::to_string(C.Stored.size()) + " rc 0x0");
  }
}

// A refusal fails the command (status 2, as a refused item value does).
TEST(CliGroupOrder, RefusedWritesChangeNothing) {
  struct {
    const char *Variable;
    std::vector<std::string> Args;
    std::string Out;
  } Cases[] = {
      {"UefiBootGroupOrder",
       {"UefiBootGroupOrder:HDD", "ODD", "USB_DISK", "USB_ODD", "PXE"},
       "Input GroupOrder must be equal with the current\n"},
      {"UefiBootGroupOrder",
       {"UefiBootGroupOrder:hdd", "ODD", "USB_DISK", "USB_ODD", "PXE", "OTHERS"},
       "hdd Invalid parameter\n"},
      {"LegacyBootGroupOrder",
       {"LegacyBootGroupOrder:HDD", "HDD", "nope", "USB_ODD", "PXE", "OTHERS"},
       "Input GroupOrder can not repeat\n"},
      {"LegacyBootGroupOrder",
       {"LegacyBootGroupOrder:HDD", "ODD", "nope", "ODD", "PXE", "OTHERS"},
       "nope Invalid parameter\n"},
      {"UefiBootGroupOrder", {"UefiBootGroupOrder:"}, "Input GroupOrder must be equal with the current\n"},
      {"LegacyBootGroupOrder", {"LegacyBootGroupOrder:"}, "Input GroupOrder must be equal with the current\n"},
  };
  for (const auto &C : Cases) {
    TestMachine M = TestMachine::FromJson(VariableMachine(
        json::array({GroupOrder("UefiBootGroupOrder", kUefiSix), GroupOrder("LegacyBootGroupOrder", kLegacySix)})));
    std::vector<std::string> Args = {"-w"};
    Args.insert(Args.end(), C.Args.begin(), C.Args.end());
    CliResult R = M.Run(Args);
    EXPECT_EQ(R.out, C.Out + kFailureLine) << C.Args[0];
    EXPECT_EQ(R.status, 2);
    EXPECT_EQ(VariableRequests(R.trace),
              std::vector<std::string>{"71 " + std::string(C.Variable) + " len 0 rc 0x8000000000000005"})
        << C.Args[0];
  }
}

TEST(CliGroupOrder, WriteToAnAbsentOrProtectedOrder) {
  TestMachine Absent = TestMachine::FromJson(VariableMachine(json::array()));
  CliResult R = Absent.Run({"-w", "UefiBootGroupOrder:HDD"});
  EXPECT_EQ(R.out, kelcfg_test::AbsentLine("UefiBootGroupOrder") + kFailureLine);
  EXPECT_EQ(R.status, 1);
  EXPECT_EQ(StoredVariable(Absent.State(), "UefiBootGroupOrder"), nullptr);

  TestMachine Protected = TestMachine::FromJson(VariableMachine(json::array(
      {GroupOrder("UefiBootGroupOrder", {0}, 7, true), GroupOrder("LegacyBootGroupOrder", {128}, 7, true)})));
  R = Protected.Run({"-w", "UefiBootGroupOrder:ODD", "LegacyBootGroupOrder:ODD"});
  EXPECT_EQ(R.out, std::string("WriteUefiGroupOrder failed\nWriteLegacyGroupOrder failed\n") + kFailureLine);
  EXPECT_EQ(R.status, 1);
  EXPECT_EQ(StoredVariable(Protected.State(), "UefiBootGroupOrder")["uint8"], json::array({0}));
  EXPECT_EQ(StoredVariable(Protected.State(), "LegacyBootGroupOrder")["uint8"], json::array({128}));
}

using GroupOrderInProcess = InProcessMachine;

// A reset first asks for the size. "Not found" means there is nothing to do and counts as success;
// "buffer too small" means the order exists, and a write of length 0 then deletes it. The request
// list shows that no deletion is sent for the absent UEFI order.
TEST_F(GroupOrderInProcess, ResetDeletesAnExistingOrderOnly) {
  Start(json::array({GroupOrder("LegacyBootGroupOrder", kLegacySix, 3)}));
  EXPECT_EQ(SetdefaultUefiGroupOrder(), 0);
  EXPECT_EQ(SetdefaultLegacyGroupOrder(), 0);
  EXPECT_EQ(Stored("LegacyBootGroupOrder", gKelGlobalVariableGuid), nullptr);
  std::vector<std::string> Expected = {"71 UefiBootGroupOrder len 0 rc 0x800000000000000E",
                                       "71 LegacyBootGroupOrder len 0 rc 0x8000000000000005",
                                       "72 LegacyBootGroupOrder len 0 rc 0x0"};
  EXPECT_EQ(Requests(), Expected);
}

// The first machine answers the probe but refuses the deletion; the second fails at the probe
// itself. Both must return 1, as only "not found" may pass for an order already reset.
TEST_F(GroupOrderInProcess, ResetFailsWhenTheFirmwareRefuses) {
  Start(json::array({GroupOrder("UefiBootGroupOrder", kUefiSix, 7, true)}));
  EXPECT_EQ(SetdefaultUefiGroupOrder(), 1);
  // A probe answered with an error says nothing of the order, which stays.
  Start(json::array({GroupOrder("UefiBootGroupOrder", kUefiSix)}),
        json::array({{{"sub", 71}, {"rc", "0x8000000000000007"}}}));
  EXPECT_EQ(SetdefaultUefiGroupOrder(), 1);
  EXPECT_NE(Stored("UefiBootGroupOrder", gKelGlobalVariableGuid), nullptr);
}

// Many codes make a text longer than the command line's buffer: the reader
// stops with a message instead of writing past it.
TEST_F(GroupOrderInProcess, TextNeverPassesTheCallersBuffer) {
  // Code 2 prints as USB_DISK, nine characters with its separator, so 600 codes need about 5400
  // bytes, well over the 4096 of the buffer.
  json Codes = json::array();
  for (int K = 0; K < 600; K++) Codes.push_back(2);
  Start(json::array({GroupOrder("UefiBootGroupOrder", Codes)}));
  std::vector<char> Result(GROUP_ORDER_TEXT_SIZE, 'x');
  // Rc starts at -1, which neither outcome returns, so the checks below prove that the call set
  // it.
  int Rc = -1;
  std::string Out = Printed([&] { Rc = ReadUefiBootGroupOrder(Result.data(), 1); });
  EXPECT_EQ(Rc, 1);
  EXPECT_EQ(Out, "UefiBootGroupOrder text does not fit the 4096-byte result buffer\n");
  // Even after a failure the buffer must hold a terminated string: it was filled with 'x', so a
  // missing terminator would let strlen run to its end or beyond.
  EXPECT_LT(strlen(Result.data()), Result.size());

  // Eight bytes cannot even hold the variable's name. The limit is the size passed in, not the
  // real size of Result, and the message names that size.
  Rc = -1;
  EXPECT_EQ(Printed([&] { Rc = ReadUefiBootGroupOrderSized(Result.data(), 8, 0, nullptr); }),
            "UefiBootGroupOrder text does not fit the 8-byte result buffer\n");
  EXPECT_EQ(Rc, 1);
}

// The text and its terminator fill the buffer exactly, or the text is one
// byte too long: then nothing is written past it.
TEST_F(GroupOrderInProcess, TextOfExactlyTheBuffersSize) {
  const std::string Text = "LegacyBootGroupOrder = ODD HDD;\n";
  Start(json::array({GroupOrder("LegacyBootGroupOrder", {129, 128})}));
  for (size_t Size : {Text.size() + 1, Text.size()}) {
    std::vector<char> Result(Size + 4, 'x');
    int Rc = -1;
    std::string Out = Printed([&] { Rc = ReadLegacyBootGroupOrderSized(Result.data(), Size, 0, nullptr); });
    bool Fits = Size > Text.size();
    EXPECT_EQ(Rc, Fits ? 0 : 1) << Size;
    EXPECT_EQ(Out,
              Fits ? ""
                   : "LegacyBootGroupOrder text does not fit the " + std::to_string(Size) + "-byte result buffer\n");
    if (Fits) {
      EXPECT_STREQ(Result.data(), Text.c_str());
    }
    EXPECT_EQ(std::string(Result.end() - 4, Result.end()), "xxxx") << Size;
  }
}

// With 0 as its second argument the reader prints nothing on success, and the text, with its
// closing ";" and line end, is found only in the buffer.
TEST_F(GroupOrderInProcess, SilentReadFillsTheBuffer) {
  Start(json::array({GroupOrder("LegacyBootGroupOrder", {129, 128})}));
  std::vector<char> Result(GROUP_ORDER_TEXT_SIZE, 'x');
  int Rc = -1;
  EXPECT_EQ(Printed([&] { Rc = ReadLegacyBootGroupOrder(Result.data(), 0); }), "");
  EXPECT_EQ(Rc, 0);
  EXPECT_STREQ(Result.data(), "LegacyBootGroupOrder = ODD HDD;\n");
}

} // namespace
