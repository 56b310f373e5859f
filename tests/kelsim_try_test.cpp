// SPDX-License-Identifier: MIT
// kelsim try and kelsim diff: try reports exactly what `kelsim run` on a
// copy of the machine changes and keeps nothing; diff lists the same changes
// between two machine files.
#include <crypt.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_harness.h"
#include "pty_harness.h"

namespace {

using namespace kelcfg_test;
using nlohmann::json;

// Compares the effect of a real run with what try predicts. The usual path starts two machines
// from the same text, runs the tool on one and try on the other, and then diffs the two files:
// since the tried machine must still hold its starting state, that diff is the change list try
// should have reported. The helpers run the JSON form of diff and reduce a change list to its
// names. Other tests fix the printed text, the password dialog and the wording of the kinds of
// change.
const char kHeading[] = "\nWhat the run would change (nothing was kept)";

// A is taken by value, so the caller's vector stays as it was. The order matters to the caller
// here: kelsim's own options and the "--" must come before the tool's arguments.
std::vector<std::string> Cat(std::vector<std::string> A, const std::vector<std::string> &B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// A is the state before and B the state after, so swapping them swaps every before and after. The
// exit status is checked against the list itself: 0 goes with an empty list and 1 with
// differences.
json DiffChanges(const TestMachine &A, const TestMachine &B) {
  ProcessResult R = RunProcess({KelsimPath(), "diff", "--json", A.path(), B.path()});
  EXPECT_EQ(R.err, "");
  json Changes = json::parse(R.out)["changes"];
  EXPECT_EQ(R.status, Changes.empty() ? 0 : 1);
  return Changes;
}

// The order of the report is kept, so comparing the result with a fixed list checks the order as
// well as the names.
std::vector<std::string> Names(const json &Changes) {
  std::vector<std::string> Out;
  for (const json &C : Changes) Out.push_back(C["name"]);
  return Out;
}

TEST(TwinTry, ReportsExactlyWhatARunOnACopyChanges) {
  const struct {
    // The row that resets to defaults needs this: it first turns ProcessorTurboMode off and sets
    // the language to zh-CN, so that -setdefault has values to put back.
    std::vector<std::string> before; // a run that moves the machine first
    std::vector<std::string> args;
    std::string file; // cfg.txt in the machines' directories, for -wf
    // Names in report order, which is not the order of the arguments. The first row writes
    // PlatformLang before LegacyBootGroupOrder, yet the report lists PlatformLang last.
    std::vector<std::string> changed;
  } kCases[] = {
      {{},
       {"-w", "ProcessorHyperThreading:0", "MemoryChannelInterleave:3", "2", "1", "0", "BootOrder:0004", "0000",
        "PlatformLang:fr-FR", "LegacyBootGroupOrder:PXE", "HDD", "ODD", "USB_DISK", "USB_ODD", "OTHERS"},
       "",
       {"ProcessorHyperThreading", "MemoryChannelInterleave", "BootOrder", "LegacyBootGroupOrder", "PlatformLang"}},
      {{},
       {"-wf", "cfg.txt"},
       "QuietBoot = 0x0;\nBootTimeout = 0x1E;\nTpmPcrBankPriority = 0004 000B 000C;\n"
       "UefiBootGroupOrder = ODD HDD USB_DISK USB_ODD PXE OTHERS;\n",
       {"QuietBoot", "BootTimeout", "TpmPcrBankPriority", "UefiBootGroupOrder"}},
      {{"-w", "ProcessorTurboMode:0", "PlatformLang:zh-CN"},
       {"-setdefault"},
       "",
       {"ProcessorTurboMode", "BootOrder", "Boot0000", "Boot0001", "Boot0002", "Boot0003", "Boot0004", "Boot0005",
        "Boot0006", "UefiBootGroupOrder", "LegacyBootGroupOrder", "PlatformLang"}},
      {{}, {"-lock"}, "", {"FlashLock"}},
      // A refused value changes nothing, and try ends as the run does.
      {{}, {"-w", "QuietBoot:7"}, "", {}},
  };
  const TestMachine Demo = TestMachine::FromProfile("demo");
  for (const auto &C : kCases) {
    // Each row starts again from the demo text, so the changes of one row cannot reach the next.
    TestMachine Base = TestMachine::FromJson(ReadFile(Demo.path()));
    if (!C.before.empty()) {
      ASSERT_EQ(Base.Run(C.before).status, 0);
    }
    // Both copies are taken after the preparing run, so they start from identical text.
    TestMachine Ran = TestMachine::FromJson(ReadFile(Base.path()));
    TestMachine Tried = TestMachine::FromJson(ReadFile(Base.path()));
    for (const TestMachine *M : {&Ran, &Tried}) WriteFile(M->File("cfg.txt"), C.file);
    std::vector<std::string> Args = C.args;
    // The table holds only a bare file name. Args[1] is the operand of -wf and is pointed at the
    // copy in this machine's directory, then at the other machine's copy before try runs.
    if (!C.file.empty()) Args[1] = Ran.File("cfg.txt");
    CliResult Run = Ran.Run(Args);

    // Taken before try starts, so the comparison below can show that the file kept every byte.
    std::string Before = ReadFile(Tried.path());
    if (!C.file.empty()) Args[1] = Tried.File("cfg.txt");
    ProcessResult Try = RunProcess(KelsimArgv("try", Tried, Cat({"--json", "--"}, Args)));
    EXPECT_EQ(Try.status, Run.status) << C.args[0];
    // With --json the tool's own output goes to standard error.
    EXPECT_EQ(Try.err, Run.out + Run.err) << C.args[0];
    EXPECT_EQ(ReadFile(Tried.path()), Before) << C.args[0];
    // Standard output must hold the JSON report alone, as any other text there would make the
    // parse throw.
    json Report = json::parse(Try.out);
    EXPECT_EQ(Report["status"], Run.status) << C.args[0];
    // Tried still holds the starting state and Ran the result, so the arguments run from before to
    // after. Had try saved its changes, this diff would come out empty.
    EXPECT_EQ(Report["changes"], DiffChanges(Tried, Ran)) << C.args[0];
    // The fixed names catch the case where try and diff agree with each other but both leave out a
    // change.
    EXPECT_EQ(Names(Report["changes"]), C.changed) << C.args[0];
  }
}

TEST(TwinTry, PrintsTheToolsOutputThenTheChanges) {
  TestMachine M = TestMachine::FromProfile("demo");
  std::string Before = ReadFile(M.path());
  ProcessResult R = RunProcess(
      KelsimArgv("try", M,
                 {"--", "-w", "QuietBoot:0", "MemoryChannelInterleave:3", "2", "1", "0", "PlatformLang:fr-FR",
                  "UefiBootGroupOrder:PXE", "HDD", "ODD", "USB_DISK", "USB_ODD", "OTHERS"}));
  EXPECT_EQ(R.status, 0);
  EXPECT_EQ(R.err, "");
  EXPECT_EQ(R.out, "Set QuietBoot = 0x0; ( 0x0 0x1 ) Quiet Boot\n"
                   "Set MemoryChannelInterleave = 0x3 0x2 0x1 0x0\n"
                   "Set PlatformLang = fr-FR;(en-US;zh-CN;fr-FR)\n"
                   "Set UefiBootGroupOrder : PXE HDD ODD USB_DISK USB_ODD OTHERS\n" +
                       std::string(kHeading) +
                       ":\n"
                       "  MemoryChannelInterleave: 00 01 02 03 -> 03 02 01 00\n"
                       "  QuietBoot: 0x1 -> 0x0\n"
                       "  UefiBootGroupOrder: HDD ODD USB_DISK USB_ODD PXE OTHERS -> "
                       "PXE HDD ODD USB_DISK USB_ODD OTHERS\n"
                       "  PlatformLang: en-US -> fr-FR\n");

  R = RunProcess(KelsimArgv("try", M, {"--json", "--", "-w", "MemoryChannelInterleave:1", "0", "2", "3"}));
  EXPECT_EQ(R.status, 0);
  EXPECT_EQ(R.err, "Set MemoryChannelInterleave = 0x1 0x0 0x2 0x3\n");
  EXPECT_EQ(R.out, "{\"status\":0,\"changes\":[{\"kind\":\"item\",\"name\":\"MemoryChannelInterleave\",\"before\":"
                   "[0,1,2,3],\"after\":[1,0,2,3]}],"
                   "\"refused\":[],\"notFound\":[]}\n");

  R = RunProcess(KelsimArgv("try", M, {"--", "-w", "QuietBoot:7"}));
  EXPECT_EQ(R.status, 2);
  EXPECT_EQ(R.out, "Set QuietBoot = 0x7 failed;The value should be optional:( 0x0 0x1 ) Quiet Boot\n" +
                       std::string(kFailureLine) + kHeading + ": none\n");
  EXPECT_EQ(ReadFile(M.path()), Before);
}

// A rollout check gates on what KelCfg lets pass: a name the firmware does
// not have and a value it refuses end the tool with 0 in a batch write, so
// the JSON lists them and --strict ends with 1.
TEST(TwinTry, ListsWhatKelCfgRefusedAndDidNotFind) {
  const struct {
    std::vector<std::string> args;
    std::string file; // cfg.txt, for -wf
    int status;       // KelCfg's
    const char *refused;
    const char *notFound;
  } kCases[] = {
      {{"-wf", "cfg.txt"},
       "QuietBoot = 0x7;\nTypoName = 0x1;\nBootTimeout = 0x3;\nOtherTypo = 0x0;\n",
       0,
       R"([{"name":"QuietBoot","line":"Set QuietBoot = 0x7 failed;The value should be optional:( 0x0 0x1 ) Quiet Boot"}])",
       R"(["TypoName","OtherTypo"])"},
      {{"-w", "MemoryChannelInterleave:3", "3", "1", "0"},
       "",
       2,
       R"([{"name":"MemoryChannelInterleave","line":"Set MemoryChannelInterleave value failed,Optional:( 0 1 2 3 );"}])",
       "[]"},
      {{"-w", "NoSuchItem:1"}, "", 2, "[]", R"(["NoSuchItem"])"},
      {{"-w", "QuietBoot:x"}, "", 1, R"([{"line":"Input variable should be Decimal or Hex start with 0x"}])", "[]"},
      {{"-w", "UefiBootGroupOrder:HDD", "ODD", "USB_DISK", "USB_ODD", "PXE", "FLOPPY"},
       "",
       2,
       R"([{"line":"FLOPPY Invalid parameter"}])",
       "[]"},
      {{"-w", "UefiBootGroupOrder:HDD", "ODD"},
       "",
       2,
       R"([{"line":"Input GroupOrder must be equal with the current"}])",
       "[]"},
      {{"-w", "PlatformLang:xx-XX"},
       "",
       2,
       R"([{"name":"PlatformLang","line":"Input Language format error or not support"}])",
       "[]"},
      // Nothing refused: --strict ends as the tool does.
      {{"-wf", "cfg.txt"}, "BootTimeout = 0x3;\n", 0, "[]", "[]"},
  };
  for (const auto &C : kCases) {
    TestMachine M = TestMachine::FromProfile("demo");
    WriteFile(M.File("cfg.txt"), C.file);
    std::vector<std::string> Args = C.args;
    if (!C.file.empty()) Args[1] = M.File("cfg.txt");
    for (bool Strict : {false, true}) {
      std::vector<std::string> Options = {"--json"};
      if (Strict) Options.push_back("--strict");
      ProcessResult R = RunProcess(KelsimArgv("try", M, Cat(Cat(Options, {"--"}), Args)));
      bool Any = std::string(C.refused) != "[]" || std::string(C.notFound) != "[]";
      EXPECT_EQ(R.status, Strict && Any ? 1 : C.status) << C.args[0] << " " << R.err;
      json Report = json::parse(R.out);
      EXPECT_EQ(Report["status"], C.status) << C.args[0];
      EXPECT_EQ(Report["refused"], json::parse(C.refused)) << C.args[0] << " " << R.err;
      EXPECT_EQ(Report["notFound"], json::parse(C.notFound)) << C.args[0];
    }
  }

  // In text, --strict lists them after the changes.
  TestMachine M = TestMachine::FromProfile("demo");
  WriteFile(M.File("cfg.txt"), "QuietBoot = 0x7;\nTypoName = 0x1;\n");
  ProcessResult R = RunProcess(KelsimArgv("try", M, {"--strict", "--", "-wf", M.File("cfg.txt")}));
  EXPECT_EQ(R.status, 1);
  EXPECT_EQ(R.err, "");
  EXPECT_EQ(R.out, "Set QuietBoot = 0x7 failed;The value should be optional:( 0x0 0x1 ) Quiet Boot\n"
                   "TypoName not found\n"
                   "Set value Success\n" +
                       std::string(kHeading) +
                       ": none\n"
                       "\nWhat KelCfg refused or did not find:\n"
                       "  refused: Set QuietBoot = 0x7 failed;The value should be optional:( 0x0 0x1 ) Quiet Boot\n"
                       "  not found: TypoName\n");
}

TEST(TwinTry, APasswordDialogRunsAsUnderRun) {
  TestMachine Ran = TestMachine::FromProfile("minimal");
  // The copy has to be made before the run below sets a password in Ran.
  TestMachine Tried = TestMachine::FromJson(ReadFile(Ran.path()));
  std::string Before = ReadFile(Tried.path());
  // Both runs get the same prompts and replies, so their terminal output can be compared directly.
  const std::vector<PtyStep> Steps = {{"Please input new password:", "Secret1\n"},
                                      {"Please input new password again:", "Secret1\n"}};
  CliResult Run = RunOnTerminal(Ran, {"-w", "admin_password"}, Steps);
  ASSERT_EQ(Run.status, 0) << Run.err;
  CliResult Try = RunArgvOnTerminal(KelsimArgv("try", Tried, {"--", "-w", "admin_password"}), Steps);
  EXPECT_EQ(Try.status, 0) << Try.err;
  // Apart from the appended change list, the dialog must look exactly as it does under run.
  EXPECT_EQ(Try.out, Run.out + kHeading + ":\n  admin_password: not set -> set\n");
  EXPECT_EQ(Try.err, "");
  EXPECT_EQ(Try.out.find("Secret1"), std::string::npos);
  EXPECT_EQ(ReadFile(Tried.path()), Before);
  // The change is given as "not set" and "set" only, so neither the password nor its hash appears
  // in the report.
  EXPECT_EQ(DiffChanges(Tried, Ran),
            json::parse(R"([{"kind":"password","name":"admin_password","before":"not set","after":"set"}])"));
}

// Every kind of line of the change list, between two machine files.
TEST(TwinDiff, EveryKindOfChange) {
  auto Items = [](uint64_t X, const json &List, bool WithN, bool WithNew) {
    json I = json::array({
        {{"name", "X"},
         {"kind", "oneof"},
         {"default", X},
         {"options", {{{"value", 0}, {"text", "Off"}}, {{"value", 1}, {"text", "On"}}}}},
        {{"name", "L"},
         {"kind", "orderedlist"},
         {"width", 2},
         {"options", {{{"value", 1}, {"text", "A"}}, {{"value", 2}, {"text", "B"}}}},
         {"value", List}},
    });
    if (WithN) I.push_back({{"name", "N"}, {"kind", "numeric"}, {"default", 5}, {"min", 0}, {"max", 9}});
    if (WithNew) I.push_back({{"name", "New"}, {"kind", "checkbox"}, {"default", 1}, {"options", {0, 1}}});
    return I;
  };
  auto Option = [](const char *Name, int Attributes, const char *Description) {
    return json{{"name", Name}, {"loadOption", {{"attributes", Attributes}, {"description", Description}}}};
  };
  json A = {{"format", 1},
            {"items", Items(1, {1, 2}, true, false)},
            {"variables",
             {{{"name", "BootOrder"}, {"uint16", {1, 2}}},
              Option("Boot0001", 1, "Disk"),
              Option("Boot0002", 9, "Setup"),
              {{"name", "UefiBootGroupOrder"}, {"guid", "kel"}, {"uint8", {0, 1, 2, 3, 4, 5}}},
              {{"name", "PlatformLang"}, {"ascii", "en-US"}},
              {{"name", "Vendor"}, {"guid", "kel"}, {"hex", "01"}}}}};
  json B = {{"format", 1},
            {"items", Items(0, {2, 1}, false, true)},
            {"variables",
             {{{"name", "BootOrder"}, {"uint16", {3, 1}}},
              Option("Boot0001", 0, "Disk"),
              {{"name", "Boot0003"}, {"hex", "00"}},
              {{"name", "UefiBootGroupOrder"}, {"guid", "kel"}, {"uint8", {1, 0, 2, 3, 4, 9}}},
              {{"name", "PlatformLang"}, {"ascii", "fr-FR"}, {"attributes", 6}},
              {{"name", "Vendor"}, {"guid", "kel"}, {"hex", "0102"}},
              {{"name", "Extra"}, {"hex", "00"}}}},
            {"passwords", {{"admin", {{"plain", "x"}}}, {"poweron", nullptr}}},
            {"flash", {{"locked", true}}}};
  TestMachine First = TestMachine::FromJson(A), Second = TestMachine::FromJson(B);
  ProcessResult R = RunProcess({KelsimPath(), "diff", First.path(), Second.path()});
  EXPECT_EQ(R.status, 1);
  EXPECT_EQ(R.err, "");
  EXPECT_EQ(R.out, "What changes from " + First.path() + " to " + Second.path() +
                       ":\n"
                       "  X: 0x1 -> 0x0 (defined differently)\n"
                       "  L: 0001 0002 -> 0002 0001\n"
                       "  N: 0x5 -> absent\n"
                       "  New: absent -> 0x1\n"
                       "  BootOrder: 0001 \"Disk\" (active), 0002 \"Setup\" (active, hidden) -> "
                       "0003 (not a load option), 0001 \"Disk\" (inactive)\n"
                       "  Boot0001: \"Disk\" (active) -> \"Disk\" (inactive)\n"
                       "  Boot0002: \"Setup\" (active, hidden) -> not set\n"
                       "  Boot0003: not set -> 1 byte, not a load option\n"
                       "  UefiBootGroupOrder: HDD ODD USB_DISK USB_ODD PXE OTHERS -> "
                       "ODD HDD USB_DISK USB_ODD PXE unknown(0x9)\n"
                       "  PlatformLang: en-US -> fr-FR (attributes 0x7 -> 0x6)\n"
                       "  Vendor (kel): 1 byte -> 2 bytes\n"
                       "  Extra (global): not set -> 1 byte\n"
                       "  admin_password: not set -> set\n"
                       "  FlashLock: unlocked -> locked\n");

  R = RunProcess({KelsimPath(), "diff", First.path(), First.path()});
  EXPECT_EQ(R.status, 0);
  EXPECT_EQ(R.out, "What changes from " + First.path() + " to " + First.path() + ": none\n");

  // Machines that no run tells apart still differ when they are made
  // differently: the change list is empty, the status is not.
  json Moved = A;
  Moved["firmware"] = {{"mailboxAddress", "0x7D000000"}};
  TestMachine Third = TestMachine::FromJson(Moved);
  R = RunProcess({KelsimPath(), "diff", First.path(), Third.path()});
  EXPECT_EQ(R.status, 1);
  EXPECT_EQ(R.out, "What changes from " + First.path() + " to " + Third.path() +
                       ": none\nThe machines are made differently: firmware\n");
  R = RunProcess({KelsimPath(), "diff", "--json", First.path(), Third.path()});
  EXPECT_EQ(R.status, 1);
  EXPECT_EQ(R.out, "{\"changes\":[],\"madeDifferently\":\"firmware\"}\n");

  R = RunProcess({KelsimPath(), "diff", First.path()});
  EXPECT_EQ(R.status, 125);
  EXPECT_EQ(R.err, "kelsim: diff: it compares two MACHINE files; usage: kelsim diff [--json] MACHINE_A MACHINE_B\n");
}

// Each change of a password, between machines that hold their hashes: one
// set anew over another is "changed", one removed is "not set", the same
// hash is no change.
TEST(TwinDiff, EveryChangeOfAPassword) {
  auto Hash = [](const char *Key, const char *Salt) {
    struct crypt_data Data;
    memset(&Data, 0, sizeof Data);
    return json{{"hash", crypt_r(Key, Salt, &Data)}};
  };
  const json Hashed = {{"format", 1},
                       {"passwords",
                        {{"admin", Hash("Adm1", "$6$rounds=1000$diffadmin$")},
                         {"poweron", Hash("Pow1", "$6$rounds=1000$diffpower$")}}}};
  TestMachine Saved = TestMachine::FromJson(Hashed);
  const struct {
    const char *Name;
    json Admin, PowerOn; // the second machine's
    json Changes;
  } kCases[] = {
      {"the same hashes", Hashed["passwords"]["admin"], Hashed["passwords"]["poweron"], json::array()},
      {"a new administrator password",
       Hash("Adm2", "$6$rounds=1000$diffadmin$"),
       Hashed["passwords"]["poweron"],
       {{{"kind", "password"}, {"name", "admin_password"}, {"before", "set"}, {"after", "changed"}}}},
      {"the power-on password cleared",
       Hashed["passwords"]["admin"],
       nullptr,
       {{{"kind", "password"}, {"name", "poweron_password"}, {"before", "set"}, {"after", "not set"}}}},
  };
  for (const auto &C : kCases) {
    json Other = Hashed;
    Other["passwords"] = {{"admin", C.Admin}, {"poweron", C.PowerOn}};
    TestMachine Second = TestMachine::FromJson(Other);
    EXPECT_EQ(DiffChanges(Saved, Second), C.Changes) << C.Name;
  }
}

// diff reads the second file's items one at a time against the first
// machine; items of one name still pair first with first, and machines whose
// items only stand in another order are made differently.
TEST(TwinTry, DiffPairsItemsOfOneNameInTurn) {
  auto Item = [](const char *Name, int Value, const char *Text = "") {
    return json{{"name", Name}, {"value", Value}, {"text", Text}};
  };
  auto Letters = [&](const std::string &Names) {
    json List = json::array();
    for (char C : Names) List.push_back(Item(std::string(1, C).c_str(), 0));
    return List;
  };
  const struct {
    json a, b;
    std::string changes; // the lines after the heading, or ": none\n..."
  } kCases[] = {
      {json::array({Item("Z", 0), Item("Z", 1)}), json::array({Item("Z", 1), Item("Z", 1)}), ":\n  Z: 0x0 -> 0x1\n"},
      {json::array({Item("Z", 0)}), json::array({Item("Z", 0), Item("Z", 1)}), ":\n  Z: absent -> 0x1\n"},
      {json::array({Item("Z", 0), Item("Z", 1)}), json::array({Item("Z", 0)}), ":\n  Z: 0x1 -> absent\n"},
      {json::array({Item("X", 0, "a"), Item("Y", 0)}), json::array({Item("X", 0, "b"), Item("Y", 0)}),
       ":\n  X: 0x0 -> 0x0 (defined differently)\n"},
      {json::array({Item("Z", 0), Item("Z", 1), Item("Q", 0)}),
       json::array({Item("Q", 0), Item("Z", 0), Item("Z", 1)}),
       ": none\nThe machines are made differently: item 0 Q\n"},
      // "item 10" comes before "item 9" in the facts' order.
      {Letters("QRSTUVWXYZA"), Letters("QRSTUVWXYAZ"), ": none\nThe machines are made differently: item 10 A\n"},
  };
  for (const auto &C : kCases) {
    TestMachine A = TestMachine::FromJson(json{{"format", 1}, {"items", C.a}});
    TestMachine B = TestMachine::FromJson(json{{"format", 1}, {"items", C.b}});
    ProcessResult R = RunProcess({KelsimPath(), "diff", A.path(), B.path()});
    EXPECT_EQ(R.status, 1) << C.a << C.b;
    EXPECT_EQ(R.err, "");
    EXPECT_EQ(R.out, "What changes from " + A.path() + " to " + B.path() + C.changes) << C.a << C.b;
  }
  // A firmware difference comes before any item's in the facts' order.
  TestMachine A = TestMachine::FromJson(json{{"format", 1}, {"items", json::array({Item("A", 0), Item("B", 1)})}});
  TestMachine B = TestMachine::FromJson(
      json{{"format", 1}, {"items", json::array({Item("B", 1), Item("A", 0)})}, {"firmware", {{"vendorType", 2}}}});
  ProcessResult R = RunProcess({KelsimPath(), "diff", "--json", A.path(), B.path()});
  EXPECT_EQ(R.out, "{\"changes\":[],\"madeDifferently\":\"firmware\"}\n");
}

} // namespace
