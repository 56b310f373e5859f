// SPDX-License-Identifier: MIT
// The batch read (-rf) and batch write (-wf) on the command line: what the
// user sees, the output file, and what reached the firmware.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "catalogue_fixture.h"
#include "cli_harness.h"
#include "uefi_fixture.h"

using namespace kelcfg_test;
using nlohmann::json;

namespace {

// The configuration-file items, a boot order with one hidden option, both
// group orders of three groups, and two languages.
const char kBatchMachine[] = R"({
  "format": 1,
  "variables": [
    {"name": "BootOrder", "guid": "global", "uint16": [3, 1, 2]},
    {"name": "Boot0001", "guid": "global", "loadOption": {"attributes": 1, "description": "Disk"}},
    {"name": "Boot0002", "guid": "global", "loadOption": {"attributes": 9, "description": "Setup"}},
    {"name": "Boot0003", "guid": "global", "loadOption": {"attributes": 1, "description": "Network"}},
    {"name": "UefiBootGroupOrder", "guid": "kel", "uint8": [0, 1, 5]},
    {"name": "LegacyBootGroupOrder", "guid": "kel", "uint8": [128, 129, 133]},
    {"name": "PlatformLang", "guid": "global", "ascii": "en-US"},
    {"name": "PlatformLangCodes", "guid": "global", "attributes": 6, "ascii": "en-US;fr-FR"}
  ]
})";

const char kBootText[] = "BootOrder = 0003 0001\n;Boot0003 = Network\n;Boot0001 = Disk\n";
const char kGroupTexts[] = "UefiBootGroupOrder = HDD ODD OTHERS;\nLegacyBootGroupOrder = HDD ODD OTHERS;\n";
const char kLanguageText[] = "PlatformLang = en-US;(en-US;fr-FR)\n";

json MachineWith(const json &Faults = json::array()) {
  json M = json::parse(kBatchMachine);
  M["items"] = kelcfg_test::ConfigFileItems();
  M["faults"] = Faults;
  return M;
}

int CountSub(const CliResult &R, int Sub) {
  int N = 0;
  for (const json &T : R.trace) N += T.value("sub", -1) == Sub;
  return N;
}

const json *FindSub(const CliResult &R, int Sub) {
  for (const json &T : R.trace) {
    if (T.value("sub", -1) == Sub) return &T;
  }
  return nullptr;
}

int FileAllocation(const TestMachine &M, const std::vector<std::string> &Args);
std::string EveryItem(const json &Machine);

// --- batch read -------------------------------------------------------------

TEST(CliBatchRead, EntriesInInputOrderThenTheSpecialTextsInTheirFixedOrder) {
  TestMachine M = TestMachine::FromJson(MachineWith());
  json Before = M.State();
  WriteFile(M.File("in.cfg"), "PlatformLang = x;\n"
                              "Speed = 0;( 0x0 0xFF ) Link Speed\r\n"
                              "LegacyBootGroupOrder\n"
                              "Order = 1;kept texts of lists are not written\n"
                              "; a comment\n"
                              "Foo = 1;\n"
                              "BootOrder = 1;\n"
                              "Wide\n"
                              "UefiBootGroupOrder = ;\n"
                              "BootOrder\n"
                              "Mode = 7\n"
                              "Speed = 0;second\n");
  CliResult R = M.Run({"-rf", M.File("in.cfg"), "-o", M.File("out.cfg")});
  EXPECT_EQ(R.out, "Foo not found\nGetVariableValueGroup success\n");
  EXPECT_EQ(R.err, "");
  EXPECT_EQ(R.status, 0);
  EXPECT_EQ(ReadFile(M.File("out.cfg")), std::string("Speed = 0x10;( 0x0 0xFF ) Link Speed\n"
                                                     "Order = 01 02 03;Order\n"
                                                     ";Order01 = One;\n;Order02 = Two;\n;Order03 = Three;\n"
                                                     "Wide = 000A 0010 0101;Wide\n"
                                                     ";Wide000A = Ten;\n;Wide0010 = Sixteen;\n;Wide0101 = Big;\n"
                                                     "Mode = 0x0;\n"
                                                     "Speed = 0x10;second\n") +
                                             kBootText + kGroupTexts + kLanguageText);
  // One batch query for all records, and nothing written.
  ASSERT_EQ(CountSub(R, 52), 1);
  EXPECT_EQ((*FindSub(R, 52))["records"], 1 + 3 + 3 + 1 + 1);
  EXPECT_EQ(CountSub(R, 49) + CountSub(R, 51) + CountSub(R, 72), 0);
  EXPECT_EQ(M.State(), Before);
}

TEST(CliBatchRead, WithoutOutputFileTheEntriesGoToStandardOutput) {
  TestMachine M = TestMachine::FromJson(MachineWith());
  WriteFile(M.File("in.cfg"), "BootOrder = 1;\nMode = 0;x\nPlatformLang\nUefiBootGroupOrder\n");
  CliResult R = M.Run({"-rf", M.File("in.cfg")});
  EXPECT_EQ(R.out,
            std::string("Mode = 0x0;x\n") + kBootText + "UefiBootGroupOrder = HDD ODD OTHERS;\n" + kLanguageText);
  EXPECT_EQ(R.status, 0);
}

TEST(CliBatchRead, OnlySpecialLinesMakeAnEmptyBatchQuery) {
  TestMachine M = TestMachine::FromJson(MachineWith());
  WriteFile(M.File("in.cfg"), "PlatformLang = x;\nBootOrder = 1;\n");
  CliResult R = M.Run({"-rf", M.File("in.cfg"), "-o", M.File("out.cfg")});
  EXPECT_EQ(R.out, "GetVariableValueGroup success\n");
  EXPECT_EQ(ReadFile(M.File("out.cfg")), std::string(kBootText) + kLanguageText);
  ASSERT_EQ(CountSub(R, 52), 1);
  EXPECT_EQ((*FindSub(R, 52))["size"], 0);
}

TEST(CliBatchRead, Failures) {
  const std::string Long = "Speed = 1;" + std::string(4090, 'x');
  const struct {
    const char *Name;
    std::string In;  // input text; empty: no input file
    std::string Out; // output path inside the machine's directory, or an absolute one
    json Faults;
    std::string Stdout; // {DIR} stands for the machine's directory
    int Status;
    int BatchQueries;
    const char *OutputFile; // expected contents, or null when it must not exist
  } Cases[] = {
      {"input missing", "", "out.cfg", json::array(), "fopen {DIR}/in.cfg error!\nGetVariableValueGroup failed\n", 1,
       0, nullptr},
      {"output cannot be opened", "Mode = 0;\n", "no/such/dir/out.cfg", json::array(),
       "Cannot open output file {DIR}/no/such/dir/out.cfg: No such file or directory\nGetVariableValueGroup failed\n",
       1, 0, nullptr},
      {"output cannot be written", "Mode = 0;\n", "/dev/full", json::array(),
       "Cannot write output file /dev/full: No space left on device\nGetVariableValueGroup failed\n", 1, 1, nullptr},
      {"line too long", "Mode = 0;\n" + Long + "\n", "out.cfg", json::array(),
       "Line is too long\nParse input config file fail\nGetVariableValueGroup failed\n", 0x15, 0, ""},
      {"batch query refused", "Mode = 0;\nPlatformLang\nUefiBootGroupOrder\n", "out.cfg",
       json::array({{{"sub", 52}, {"rc", "0x8000000000000007"}}}),
       "Get setup variable value failed\nGet value failed\nGetVariableValueGroup failed\n", 7, 1,
       "UefiBootGroupOrder = HDD ODD OTHERS;\nPlatformLang = en-US;(en-US;fr-FR)\n"},
  };
  for (const auto &C : Cases) {
    TestMachine M = TestMachine::FromJson(MachineWith(C.Faults));
    if (!C.In.empty()) WriteFile(M.File("in.cfg"), C.In);
    std::string OutPath = C.Out[0] == '/' ? C.Out : M.File(C.Out);
    CliResult R = M.Run({"-rf", M.File("in.cfg"), "-o", OutPath});
    std::string Expected = C.Stdout;
    for (size_t At; (At = Expected.find("{DIR}")) != std::string::npos;) Expected.replace(At, 5, M.dir());
    EXPECT_EQ(R.out, Expected + kFailureLine) << C.Name;
    EXPECT_EQ(R.status, C.Status) << C.Name;
    EXPECT_EQ(CountSub(R, 52), C.BatchQueries) << C.Name;
    if (C.Out[0] != '/') {
      EXPECT_EQ(access(OutPath.c_str(), F_OK) == 0, C.OutputFile != nullptr) << C.Name;
      if (C.OutputFile != nullptr) {
        EXPECT_EQ(ReadFile(OutPath), C.OutputFile) << C.Name;
      }
    }
  }
}

// A special text whose read failed is left out whole and fails the batch
// read: a torn boot order line would read back as an order of 0000 entries.
TEST(CliBatchRead, ASpecialTextThatCannotBeReadIsLeftOutWhole) {
  const char kIn[] = "BootOrder = 0000;\nUefiBootGroupOrder = HDD;\n";
  const char kGroups[] = "UefiBootGroupOrder = HDD ODD USB_DISK USB_ODD PXE OTHERS;\n";
  json Demo = TestMachine::FromProfile("demo").State();
  // The 4th variable read is that of the first boot option.
  Demo["faults"] = json::array({{{"sub", 71}, {"nth", 4}, {"rc", "0x8000000000000007"}}});
  TestMachine M = TestMachine::FromJson(Demo);
  WriteFile(M.File("in.cfg"), kIn);
  CliResult R = M.Run({"-rf", M.File("in.cfg"), "-o", M.File("out.cfg")});
  EXPECT_EQ(R.out, "Getvariable failed\nGetVariableValueGroup failed\n" + std::string(kFailureLine));
  EXPECT_EQ(R.status, 1);
  EXPECT_EQ(ReadFile(M.File("out.cfg")), kGroups);

  // Without an output file the texts go to standard output, the group
  // order's all the same.
  R = M.Run({"-rf", M.File("in.cfg")});
  EXPECT_EQ(R.out, "Getvariable failed\n" + std::string(kGroups) + kFailureLine);
  EXPECT_EQ(R.status, 1);
}

// A boot option buffer that cannot be had does the same.
TEST(CliAllocBatchRead, ASpecialTextWhoseBufferCannotBeHadIsLeftOutWhole) {
  const char kIn[] = "BootOrder = 0000;\nUefiBootGroupOrder = HDD;\n";
  const char kGroups[] = "UefiBootGroupOrder = HDD ODD USB_DISK USB_ODD PXE OTHERS;\n";
  TestMachine Plain = TestMachine::FromProfile("demo");
  WriteFile(Plain.File("in.cfg"), kIn);
  std::vector<std::string> Args = {"-rf", Plain.File("in.cfg"), "-o", Plain.File("out.cfg")};
  int K = FileAllocation(Plain, Args);
  ASSERT_GT(K, 0);
  // After the file: records, kept texts, parser, answers, the three texts,
  // the boot order's buffer, then the first boot option's.
  CliResult R = Plain.Run(Args, "", {"--fail-alloc", std::to_string(K + 9)});
  EXPECT_EQ(R.out,
            "Allocate buffer fail\nGetvariable failed\nGetVariableValueGroup failed\n" + std::string(kFailureLine));
  EXPECT_EQ(R.status, 1);
  EXPECT_EQ(ReadFile(Plain.File("out.cfg")), kGroups);
}

// A script tells a variable the machine does not have, which a write may
// create, from one the firmware would not read: each has its own line, and
// either fails the read of what was asked for.
TEST(CliBatchRead, AbsentAndRefusedVariablesAreToldApart) {
  const char kIn[] = "PlatformLang = x;\nLegacyBootGroupOrder = HDD;\nUefiBootGroupOrder = HDD;\nBootOrder = 0000\n";
  const struct {
    const char *Name;
    json Faults;
    std::string (*Line)(const std::string &);
  } Cases[] = {
      {"absent", json::array(), AbsentLine},
      {"refused", json::array({{{"sub", 71}, {"count", 0}, {"rc", "0x800000000000000F"}}}), RefusedLine},
  };
  for (const auto &C : Cases) {
    json Machine = MachineWith(C.Faults);
    if (std::string(C.Name) == "absent") Machine["variables"] = json::array();
    TestMachine M = TestMachine::FromJson(Machine);
    WriteFile(M.File("in.cfg"), kIn);
    CliResult R = M.Run({"-rf", M.File("in.cfg"), "-o", M.File("out.cfg")});
    EXPECT_EQ(R.out, C.Line("BootOrder") + C.Line("UefiBootGroupOrder") + C.Line("LegacyBootGroupOrder") +
                         C.Line("PlatformLang") + "GetVariableValueGroup failed\n" + kFailureLine)
        << C.Name;
    EXPECT_EQ(R.status, 1) << C.Name;
    EXPECT_EQ(ReadFile(M.File("out.cfg")), "") << C.Name;
  }
}

// The run's status is the last request's only while nothing failed: a last
// request that is a failed variable read fails the batch read.
TEST(CliBatchRead, ALastRequestThatFailsFailsTheRead) {
  // After the empty batch query: the language's probe and read, then the
  // list's probe and read, the run's last request.
  TestMachine M = TestMachine::FromJson(MachineWith({{{"sub", 71}, {"nth", 4}, {"rc", "0x8000000000000007"}}}));
  WriteFile(M.File("in.cfg"), "PlatformLang = x;\n");
  CliResult R = M.Run({"-rf", M.File("in.cfg"), "-o", M.File("out.cfg")});
  ASSERT_EQ(R.trace.back()["sub"], 71);
  EXPECT_EQ(R.trace.back()["rc"], "0x8000000000000007");
  EXPECT_EQ(R.out, RefusedLine("PlatformLangCodes") + "GetVariableValueGroup failed\n" + kFailureLine);
  EXPECT_EQ(R.status, 1);
  EXPECT_EQ(ReadFile(M.File("out.cfg")), "");
}

// Values are written as the reader takes them back: upper-case hexadecimal.
TEST(CliBatchRead, HexadecimalLettersAreUpperCase) {
  json Machine = MachineWith();
  Machine["items"][0]["value"] = 0xAB;
  TestMachine M = TestMachine::FromJson(Machine);
  WriteFile(M.File("in.cfg"), "Speed = 0;\n");
  CliResult R = M.Run({"-rf", M.File("in.cfg"), "-o", M.File("out.cfg")});
  EXPECT_EQ(R.status, 0);
  EXPECT_EQ(ReadFile(M.File("out.cfg")), "Speed = 0xAB;\n");
}

// The batch read takes names from its request and values from the answer:
// an answer whose records are not the request's, in its order, would pair a
// name with another item's value, and is refused as -dump refuses it.
TEST(CliBatchRead, AnAnswerOfOtherRecordsIsRefused) {
  json Demo = TestMachine::FromProfile("demo").State();
  std::string In = EveryItem(Demo);
  const struct {
    const char *Name;
    int Size; // the Size the firmware answers the first of two requests with
    std::string Stdout;
  } Cases[] = {
      {"short by one record", 4032 - 72,
       "The firmware answered record 55 with setup item \"SecureBoot\" instead of \"BootFailureRetry\"\n"},
      {"long by one record", 4032 + 72,
       "The firmware answered record 56 with setup item \"\" instead of \"SecureBoot\"\n"},
  };
  for (const auto &C : Cases) {
    json Machine = Demo;
    Machine["faults"] = json::array({{{"sub", 52}, {"answer", {{"size", C.Size}}}}});
    TestMachine M = TestMachine::FromJson(Machine);
    WriteFile(M.File("in.cfg"), In);
    CliResult R = M.Run({"-rf", M.File("in.cfg"), "-o", M.File("out.cfg")});
    EXPECT_EQ(R.out, C.Stdout + "Get setup variable value failed\nGet value failed\nGetVariableValueGroup failed\n" +
                         kFailureLine)
        << C.Name;
    EXPECT_EQ(R.status, 0x15) << C.Name;
    EXPECT_EQ(ReadFile(M.File("out.cfg")), "") << C.Name;
  }
}

TEST(CliBatchRead, OtherFormsAreRefusedAndReadNothing) {
  TestMachine M = TestMachine::FromJson(MachineWith());
  WriteFile(M.File("in.cfg"), "Mode = 0;\n");
  for (const std::vector<std::string> &Args : std::vector<std::vector<std::string>>{
           {"-rf", M.File("in.cfg"), "-x", M.File("out.cfg")}, {"-rf", M.File("in.cfg"), "-o"}}) {
    CliResult R = M.Run(Args);
    EXPECT_EQ(R.out, std::string("Input paramter not support\n") + kFailureLine);
    EXPECT_EQ(R.status, 2);
    EXPECT_EQ(CountSub(R, 52), 0);
  }
}

// --- batch write ------------------------------------------------------------

TEST(CliBatchWrite, ValuesAndSpecialLines) {
  const struct {
    const char *Name;
    std::string In;
    std::string Stdout;
    std::vector<std::pair<std::string, json>> Items; // item name and expected value
    std::vector<std::pair<std::string, json>> Variables;
  } Cases[] = {
      {"plain items, octal and hexadecimal",
       "Speed = 020;\nMode = 0x1;( 0x0 0x1 ) kept\n",
       "Set value Success\n",
       {{"Speed", 16}, {"Mode", 1}},
       {}},
      {"lists in the notation the batch read writes",
       "Order = 03 01 02;Order\nWide = 0101 0010 000A;\n",
       "Set value Success\n",
       {{"Order", {3, 1, 2}}, {"Wide", {257, 16, 10}}},
       {}},
      {"refused and unknown lines are skipped",
       "Mode = 5;\nFoo = 1;\nOrder = 1 2;\nSpeed = 7;\n",
       "Set Mode = 0x5 failed;The value should be optional:( 0x0 = Off 0x1 = On ) Mode\nFoo not found\n"
       "Set Order value failed,Optional:( 1 2 3 );\nAnd This vaule num :2 should be :3\nSet value Success\n",
       {{"Speed", 7}, {"Mode", 0}, {"Order", {1, 2, 3}}},
       {}},
      {"boot order tokens",
       "BootOrder = 0002 0001 0003;\n",
       "Set value Success\n",
       {},
       {{"BootOrder", {{"uint16", {2, 1, 3}}}}}},
      // The hidden option 2 that the line does not name stays in the order.
      {"one-character tokens are ignored",
       "BootOrder = 1 2 3;\n",
       "Set value Success\n",
       {},
       {{"BootOrder", {{"uint16", {3, 2}}}}}},
      {"no blank in the value text",
       "BootOrder =0001;\n",
       "Set value Success\n",
       {},
       {{"BootOrder", {{"uint16", {3, 1, 2}}}}}},
      {"no number: the boot order stays",
       "BootOrder = ;\n",
       "Set value Success\n",
       {},
       {{"BootOrder", {{"uint16", {3, 1, 2}}}}}},
      {"group orders lose the closing ';'",
       "UefiBootGroupOrder = OTHERS HDD ODD;\nLegacyBootGroupOrder = ODD OTHERS HDD;\n",
       "Set value Success\n",
       {},
       {{"UefiBootGroupOrder", {{"uint8", {5, 0, 1}}}}, {"LegacyBootGroupOrder", {{"uint8", {129, 133, 128}}}}}},
      {"group order refused",
       "UefiBootGroupOrder = HDD ODD;\n",
       "Input GroupOrder must be equal with the current\nSet value Success\n",
       {},
       {{"UefiBootGroupOrder", {{"uint8", {0, 1, 5}}}}}},
      {"language",
       "PlatformLang = fr-FR;(en-US;fr-FR)\n",
       "Set value Success\n",
       {},
       {{"PlatformLang", {{"ascii", "fr-FR"}}}}},
      {"language refused",
       "PlatformLang = x;\n",
       "Input Language format error or not support\nSet value Success\n",
       {},
       {{"PlatformLang", {{"ascii", "en-US"}}}}},
      {"language code ending at a blank",
       "PlatformLang = fr-FR (en-US;fr-FR)\n",
       "Set value Success\n",
       {},
       {{"PlatformLang", {{"ascii", "fr-FR"}}}}},
      {"language code ending at a CR line end",
       "PlatformLang = fr-FR\r\n",
       "Set value Success\n",
       {},
       {{"PlatformLang", {{"ascii", "fr-FR"}}}}},
      {"hexadecimal letters of either case",
       "Speed = 0xaF;\nMode = 0X1;\nWide = 000a 0101 0010;\n",
       "Set value Success\n",
       {{"Speed", 0xAF}, {"Mode", 1}, {"Wide", {10, 257, 16}}},
       {}},
  };
  for (const auto &C : Cases) {
    TestMachine M = TestMachine::FromJson(MachineWith());
    WriteFile(M.File("in.cfg"), C.In);
    CliResult R = M.Run({"-wf", M.File("in.cfg")});
    EXPECT_EQ(R.out, C.Stdout) << C.Name;
    EXPECT_EQ(R.status, 0) << C.Name;
    EXPECT_EQ(CountSub(R, 51), 1) << C.Name;
    json State = M.State();
    for (const auto &[Name, Value] : C.Items) EXPECT_EQ(ItemValue(State, Name), Value) << C.Name << ": " << Name;
    for (const auto &[Name, Fields] : C.Variables) {
      for (const auto &[Key, Value] : Fields.items()) {
        EXPECT_EQ(StoredVariable(State, Name)[Key], Value) << C.Name << ": " << Name;
      }
    }
  }
}

TEST(CliBatchWrite, OnlyCommentsSendOneEmptyArrayRequest) {
  TestMachine M = TestMachine::FromJson(MachineWith());
  WriteFile(M.File("in.cfg"), ";Mode = 1;\n;\n\n");
  CliResult R = M.Run({"-wf", M.File("in.cfg")});
  EXPECT_EQ(R.out, "Set value Success\n");
  EXPECT_EQ(R.status, 0);
  ASSERT_EQ(CountSub(R, 51), 1);
  EXPECT_EQ((*FindSub(R, 51))["size"], 0);
  EXPECT_EQ((*FindSub(R, 51))["records"], 0);
}

TEST(CliBatchWrite, SpecialLinesTakeEffectBeforeAParseFailure) {
  TestMachine M = TestMachine::FromJson(MachineWith());
  WriteFile(M.File("in.cfg"), "PlatformLang = fr-FR;\nMode = 1;\n" + std::string(4097, 'x') + "\n");
  CliResult R = M.Run({"-wf", M.File("in.cfg")});
  EXPECT_EQ(R.out, std::string("Line is too long\nParse input config file fail\n") + kFailureLine);
  EXPECT_EQ(R.status, 0x15);
  EXPECT_EQ(CountSub(R, 51), 0);
  json State = M.State();
  EXPECT_EQ(StoredVariable(State, "PlatformLang")["ascii"], "fr-FR");
  EXPECT_EQ(ItemValue(State, "Mode"), 0);
}

// A special line that could not be applied fails the run; the parse goes
// on and the items are still written. A value the tool refuses does not
// (the "group order refused" and "language refused" cases above).
TEST(CliBatchWrite, SpecialLinesThatFailFailTheRun) {
  const struct {
    const char *Name;
    const char *Variable;
    const char *Line;
    std::string Stdout;
  } Cases[] = {
      {"boot order refused", "BootOrder", "BootOrder = 0001 0003;", "WriteBootOrder failed\n"},
      {"group order refused", "UefiBootGroupOrder", "UefiBootGroupOrder = OTHERS HDD ODD;",
       "WriteUefiGroupOrder failed\n"},
      {"language refused", "PlatformLang", "PlatformLang = fr-FR;", "SetVariable Failed\n"},
  };
  for (const auto &C : Cases) {
    json Machine = MachineWith();
    for (json &V : Machine["variables"])
      if (V["name"] == C.Variable) V["readOnly"] = true;
    TestMachine M = TestMachine::FromJson(Machine);
    WriteFile(M.File("in.cfg"), std::string(C.Line) + "\nMode = 1;\n");
    CliResult R = M.Run({"-wf", M.File("in.cfg")});
    EXPECT_EQ(R.out, C.Stdout + "Set value Success\n" + kFailureLine) << C.Name;
    EXPECT_EQ(R.status, 1) << C.Name;
    EXPECT_EQ(ItemValue(M.State(), "Mode"), 1) << C.Name;
  }
  // The first failure's status stays when the array write fails after it.
  json Machine = MachineWith(json::array({{{"sub", 51}, {"rc", "0x8000000000000007"}}}));
  json Kept = json::array();
  for (const json &V : Machine["variables"])
    if (V["name"] != "LegacyBootGroupOrder") Kept.push_back(V);
  Machine["variables"] = Kept;
  TestMachine M = TestMachine::FromJson(Machine);
  WriteFile(M.File("in.cfg"), "LegacyBootGroupOrder = HDD ODD OTHERS;\nMode = 1;\n");
  CliResult R = M.Run({"-wf", M.File("in.cfg")});
  EXPECT_EQ(R.out, "LegacyBootGroupOrder cannot be read: the firmware has no such variable\n"
                   "Set value failed\n" +
                       std::string(kFailureLine));
  EXPECT_EQ(R.status, 1);
}

TEST(CliBatchWrite, Failures) {
  const struct {
    const char *Name;
    bool WithInput;
    json Faults;
    std::string Stdout;
    int Status;
  } Cases[] = {
      {"input missing", false, json::array(), "fopen {IN} error!\n", 1},
      {"array request refused", true, json::array({{{"sub", 51}, {"rc", "0x8000000000000007"}}}), "Set value failed\n",
       0x15},
  };
  for (const auto &C : Cases) {
    TestMachine M = TestMachine::FromJson(MachineWith(C.Faults));
    if (C.WithInput) WriteFile(M.File("in.cfg"), "Mode = 1;\n");
    json Before = M.State();
    CliResult R = M.Run({"-wf", M.File("in.cfg")});
    std::string Expected = C.Stdout;
    if (Expected.find("{IN}") != std::string::npos) Expected.replace(Expected.find("{IN}"), 4, M.File("in.cfg"));
    EXPECT_EQ(R.out, Expected + kFailureLine) << C.Name;
    EXPECT_EQ(R.status, C.Status) << C.Name;
    EXPECT_EQ(M.State(), Before) << C.Name;
  }
}

// --- allocation failures ------------------------------------------------------

// The run in which the K-th allocation is the input file's; the buffers of
// the command follow it in a fixed order.
int FileAllocation(const TestMachine &M, const std::vector<std::string> &Args) {
  for (int K = 1; K < 200; K++) {
    CliResult R = M.Run(Args, "", {"--fail-alloc", std::to_string(K)});
    if (R.out.find("malloc error!") != std::string::npos) return K;
  }
  return -1;
}

struct NoMemoryCase {
  int After; // the failing allocation, counted from the input file's
  std::string Stdout;
  int Status;
};

// Each case fails one allocation of the command: the run ends with the
// case's output and status, and the array request Sub is never sent.
void ExpectNoMemory(const TestMachine &M, const std::vector<std::string> &Args, int Sub,
                    const std::vector<NoMemoryCase> &Cases) {
  int K = FileAllocation(M, Args);
  ASSERT_GT(K, 0);
  for (const auto &C : Cases) {
    CliResult R = M.Run(Args, "", {"--fail-alloc", std::to_string(K + C.After)});
    EXPECT_EQ(R.out, C.Stdout + kFailureLine) << C.After;
    EXPECT_EQ(R.status, C.Status) << C.After;
    EXPECT_EQ(CountSub(R, Sub), 0) << C.After;
  }
}

TEST(CliAllocBatchRead, NoMemory) {
  TestMachine M = TestMachine::FromJson(MachineWith());
  WriteFile(M.File("in.cfg"), "Mode = 0;\n");
  ExpectNoMemory(M, {"-rf", M.File("in.cfg"), "-o", M.File("out.cfg")}, 52,
                 {
                     {0, "malloc error! (L:10 + 0)\nGetVariableValueGroup failed\n", 1},
                     {1, "Allocate memory failed\nGetVariableValueGroup failed\n", 7}, // request records
                     {2, "Allocate memory failed\nGetVariableValueGroup failed\n", 7}, // kept texts
                     {3, "Allocate memory failed\nParse input config file fail\nGetVariableValueGroup failed\n", 0x15},
                     {4, "Allocate memory failed\nGetVariableValueGroup failed\n", 7}, // answers
                 });
}

TEST(CliAllocBatchWrite, NoMemory) {
  TestMachine M = TestMachine::FromJson(MachineWith());
  WriteFile(M.File("in.cfg"), "Mode = 1;\n");
  ExpectNoMemory(M, {"-wf", M.File("in.cfg")}, 51,
                 {
                     {0, "malloc error! (L:10 + 0)\n", 1},
                     {1, "Allocate memory failed\n", 7},
                     {2, "Allocate memory failed\nParse input config file fail\n", 0x15},
                 });
}

// --- round trip ---------------------------------------------------------------

// Every item moved away from its current value, so that a round trip that
// loses a value shows.
void MoveValues(json &Machine) {
  for (json &I : Machine["items"]) {
    std::string Kind = I.value("kind", "");
    if (Kind == "oneof") {
      I["value"] = I["options"].back()["value"];
    } else if (Kind == "checkbox") {
      I["value"] = I["options"][0] == I["value"] ? I["options"][1] : I["options"][0];
    } else if (Kind == "numeric") {
      I["value"] = I["max"];
    } else if (Kind == "orderedlist") {
      json Elements = json::array();
      for (auto O = I["options"].rbegin(); O != I["options"].rend(); ++O) Elements.push_back((*O)["value"]);
      I["value"] = Elements;
    }
  }
}

std::string EveryItem(const json &Machine) {
  std::string Text;
  for (const json &I : Machine["items"]) Text += I["name"].get<std::string>() + " = 0;\n";
  return Text;
}

// Two lists whose batch-read text is long: a byte list of 254 options with
// 250-character choice texts (over 64 KiB of text), followed by a plain
// item, and a list of 254 eight-byte elements (a value line of 4393
// characters).
json LongListsMachine() {
  json Long = {{"name", "Long"}, {"kind", "orderedlist"}, {"width", 1}, {"text", "Long list"}};
  json Wide = {{"name", "Wide"}, {"kind", "orderedlist"}, {"width", 8}, {"text", "Wide list"}};
  for (int V = 0; V < 254; V++) {
    Long["options"].push_back({{"value", V}, {"text", std::string(249, 'a' + V % 26) + std::to_string(V % 10)}});
    char Value[24];
    snprintf(Value, sizeof Value, "0x%016llX", 0xFEDCBA9876543200ULL + (unsigned long long)V);
    Wide["options"].push_back({{"value", Value}, {"text", "W" + std::to_string(V)}});
  }
  json After = {{"name", "After"}, {"kind", "numeric"}, {"min", 0}, {"max", 100}, {"default", 5}, {"text", "After"}};
  return {{"format", 1}, {"items", {Long, After, Wide}}};
}

// -rf of every item and special name of Source, then -wf of that file: on
// Source itself, which it leaves unchanged, and on Target, which then shows
// what Source shows (so the values did travel).
TEST(CliBatchRoundTrip, EveryItemAndSpecialNameComesBackUnchanged) {
  json Demo = TestMachine::FromProfile("demo").State();
  json DemoMoved = Demo;
  MoveValues(DemoMoved);
  for (json &V : DemoMoved["variables"]) {
    // The hidden and inactive options (0005, 0006) are not shown and stay
    // behind the options the file names.
    if (V["name"] == "BootOrder") V["uint16"] = {4, 3, 2, 1, 0, 5, 6};
    if (V["name"] == "UefiBootGroupOrder") V["uint8"] = {5, 4, 3, 2, 1, 0};
    if (V["name"] == "LegacyBootGroupOrder") V["uint8"] = {133, 128, 132, 129, 131, 130};
    if (V["name"] == "PlatformLang") V["ascii"] = "fr-FR";
  }
  json Lists = LongListsMachine();
  json ListsMoved = Lists;
  MoveValues(ListsMoved);
  json Synthetic = TestMachine::FromProfile("synthetic:5000").State();
  json SyntheticMoved = Synthetic;
  MoveValues(SyntheticMoved);
  const struct {
    const char *Name;
    const json &Source, &Target;
    std::string Specials;
    std::string WriteOut;
  } Cases[] = {
      // The asset tag is an item of no known kind: the tool reads it and
      // never writes it, and a file's refused value does not fail the run.
      {"demo", DemoMoved, Demo, "BootOrder\nUefiBootGroupOrder\nLegacyBootGroupOrder\nPlatformLang\n",
       "Set SystemAssetTag = 0x42 failed;The value should be optional:( ) Asset Tag\nSet value Success\n"},
      {"long ordered lists", ListsMoved, Lists, "", "Set value Success\n"},
      {"synthetic:5000", SyntheticMoved, Synthetic, "", "Set value Success\n"},
  };
  for (const auto &C : Cases) {
    TestMachine Source = TestMachine::FromJson(C.Source);
    TestMachine Target = TestMachine::FromJson(C.Target);
    json Before = Source.State();
    ASSERT_NE(Before, Target.State()) << C.Name;
    WriteFile(Source.File("in.cfg"), EveryItem(C.Source) + C.Specials);
    CliResult Read = Source.Run({"-rf", Source.File("in.cfg"), "-o", Source.File("out.cfg")});
    ASSERT_EQ(Read.out, "GetVariableValueGroup success\n") << C.Name;
    ASSERT_EQ(Read.status, 0) << C.Name;
    std::string Written = ReadFile(Source.File("out.cfg"));
    for (const TestMachine *M : {&Source, &Target}) {
      WriteFile(M->File("in.cfg"), Written);
      CliResult Write = M->Run({"-wf", M->File("in.cfg")});
      EXPECT_EQ(Write.out, C.WriteOut) << C.Name;
      EXPECT_EQ(Write.status, 0) << C.Name;
    }
    EXPECT_EQ(Source.State(), Before) << C.Name;
    EXPECT_EQ(Target.Show().out, Source.Show().out) << C.Name;
  }
}

// The text each list of LongListsMachine shows for its current value (its
// options in order): the value line, then one comment line per element.
std::string ListText(const json &Item, int Digits) {
  std::string Name = Item["name"];
  std::string Text = Name + " =", Comments;
  for (const json &O : Item["options"]) {
    char Element[24];
    const json &V = O["value"];
    uint64_t Value = V.is_string() ? std::stoull(V.get<std::string>(), nullptr, 0) : V.get<uint64_t>();
    snprintf(Element, sizeof Element, "%0*llX", Digits, (unsigned long long)Value);
    Text += std::string(" ") + Element;
    Comments += ";" + Name + Element + " = " + O["text"].get<std::string>() + ";\n";
  }
  return Text + ";" + Item["text"].get<std::string>() + "\n" + Comments;
}

// An ordered list's text is never cut, so the entry after it starts a line
// of its own, in -dump and in -rf alike.
TEST(CliBatchRead, LongListTextsEndWhereTheirLinesEnd) {
  json Machine = LongListsMachine();
  TestMachine M = TestMachine::FromJson(Machine);
  std::string Long = ListText(Machine["items"][0], 2), Wide = ListText(Machine["items"][2], 16);
  ASSERT_GT(Long.size(), 65536u);
  CliResult R = M.Run({"-dump"});
  EXPECT_EQ(R.out, Long + "After = 0x5; ( 0x0 ~ 0x64 ) After\n" + Wide);
  EXPECT_EQ(R.status, 0);

  WriteFile(M.File("in.cfg"), "Long = 0;\nAfter = 0;kept\nWide = 0;\n");
  R = M.Run({"-rf", M.File("in.cfg"), "-o", M.File("out.cfg")});
  EXPECT_EQ(R.out, "GetVariableValueGroup success\n");
  EXPECT_EQ(ReadFile(M.File("out.cfg")), Long + "After = 0x5;kept\n" + Wide);
}

// The parser reads the longest line the batch read can write for the
// catalogue: here a value line of 254 elements, each counted at 16 digits
// (4 + 2 + 254 * 17 + 1 + 9 = 4334 characters). Longer lines are refused.
TEST(CliBatchWrite, TheLineLimitFollowsTheCatalogue) {
  TestMachine M = TestMachine::FromJson(LongListsMachine());
  WriteFile(M.File("in.cfg"), ";" + std::string(4333, 'x') + "\nAfter = 9;\n");
  CliResult R = M.Run({"-wf", M.File("in.cfg")});
  EXPECT_EQ(R.out, "Set value Success\n");
  EXPECT_EQ(ItemValue(M.State(), "After"), 9);
  WriteFile(M.File("in.cfg"), ";" + std::string(4334, 'x') + "\nAfter = 8;\n");
  R = M.Run({"-wf", M.File("in.cfg")});
  EXPECT_EQ(R.out, "Line is too long\nParse input config file fail\n" + std::string(kFailureLine));
  EXPECT_EQ(R.status, 0x15);
  EXPECT_EQ(ItemValue(M.State(), "After"), 9);
}

} // namespace
