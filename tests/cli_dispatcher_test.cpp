// SPDX-License-Identifier: MIT
// How the command line is routed: command words, argument counts, grouping
// of `-w` values, the order of the key tests, and the exit statuses.
#include <gtest/gtest.h>

#include "cli_harness.h"

using namespace kelcfg_test;
using nlohmann::json;

namespace {

const std::string Failed = kFailureLine;

json SmallMachine() {
  return json::parse(R"({
    "format": 1,
    "items": [
      {"name": "Foo", "kind": "oneof", "default": 0, "text": "Foo switch",
       "options": [{"value": 0, "text": "Off"}, {"value": 1, "text": "On"}]},
      {"name": "Bar", "kind": "numeric", "min": 0, "max": 10, "default": 3, "text": "Bar count"}
    ],
    "variables": [
      {"name": "BootOrder", "guid": "global", "uint16": [1]},
      {"name": "Boot0001", "guid": "global", "loadOption": {"attributes": 1, "description": "UEFI Shell"}},
      {"name": "PlatformLangCodes", "guid": "global", "ascii": "en-US;fr-FR"},
      {"name": "PlatformLang", "guid": "global", "ascii": "en-US"}
    ]
  })");
}

json Variable(const json &State, const std::string &Name) {
  for (const json &V : State["variables"]) {
    if (V["name"] == Name) return V;
  }
  return nullptr;
}

struct Case {
  const char *Name;
  std::vector<std::string> Args;
  std::string Out;
  int Status;
};

TEST(CliDispatcher, CommandWordsAndArgumentCounts) {
  const Case Cases[] = {
      {"unknown word", {"-x"}, "Not support parameter!\n" + Failed, 6},
      {"-r alone", {"-r"}, "Not support parameter!\n" + Failed, 6},
      {"-wf alone", {"-wf"}, "Not support parameter!\n" + Failed, 6},
      {"-h with an argument", {"-h", "x"}, "Not support parameter!\n" + Failed, 6},
      {"-dump with an argument", {"-dump", "x"}, "Not support parameter!\n" + Failed, 6},
      {"-rf with a wrong fourth argument",
       {"-rf", "in.cfg", "-x", "out.cfg"},
       "Input paramter not support\n" + Failed,
       2},
      {"-rf without the output name", {"-rf", "in.cfg", "-o"}, "Input paramter not support\n" + Failed, 2},
      {"-rf with six arguments", {"-rf", "in.cfg", "-o", "out.cfg", "x"}, "Input paramter not support\n" + Failed, 2},
      {"-r of a missing item stops there", {"-r", "Nope", "Foo"}, "Start Get value\nNope not found\n" + Failed, 2},
      {"-r special name then item",
       {"-r", "BootOrder", "Foo"},
       "Start Get value\nBootOrder = 0001\n;Boot0001 = UEFI Shell\nFoo = 0x0; ( 0x0 = Off 0x1 = On ) Foo switch\n",
       0},
      {"-w without colon is reported and skipped", {"-w", "Foo"}, "Foo format error\n", 0},
      {"-w key without colon comes before the key tests",
       {"-w", "BootOrder", "0001"},
       "BootOrder format error\n0001 format error\n",
       0},
  };
  for (const Case &C : Cases) {
    TestMachine M = TestMachine::FromJson(SmallMachine());
    CliResult R = M.Run(C.Args);
    EXPECT_EQ(R.out, C.Out) << C.Name;
    EXPECT_EQ(R.err, "") << C.Name;
    EXPECT_EQ(R.status, C.Status) << C.Name;
    EXPECT_EQ(M.State(), TestMachine::FromJson(SmallMachine()).State()) << C.Name;
  }
}

TEST(CliDispatcher, ArgumentsWithoutColonBelongToTheKeyBeforeThem) {
  TestMachine M = TestMachine::FromJson(SmallMachine());
  CliResult R = M.Run({"-w", "BootOrder:0003", "0002", "admin_password", "Foo:1"});
  EXPECT_EQ(R.out, "Set BootOrder : 0003 0002 00AD\nSet Foo = 0x1; ( 0x0 = Off 0x1 = On ) Foo switch\n");
  EXPECT_EQ(R.status, 0);
  json State = M.State();
  EXPECT_EQ(Variable(State, "BootOrder")["uint16"], json::parse("[3, 2, 173]"));
  EXPECT_EQ(State["items"][0]["value"], 1);
}

TEST(CliDispatcher, KeysArePrefixesAndLanguageTakesTheTextAfterTheColon) {
  TestMachine M = TestMachine::FromJson(SmallMachine());
  CliResult R = M.Run({"-w", "BootOrderX:2", "PlatformLangCodes:fr-FR"});
  EXPECT_EQ(R.out, "Set BootOrder : 0002\nSet PlatformLang = fr-FR;(en-US;fr-FR)\n");
  EXPECT_EQ(R.status, 0);
  json State = M.State();
  EXPECT_EQ(Variable(State, "BootOrder")["uint16"], json::parse("[2]"));
  EXPECT_EQ(Variable(State, "PlatformLang")["ascii"], "fr-FR");
}

TEST(CliDispatcher, FlashLockGuard) {
  json Locked = SmallMachine();
  Locked["flash"] = {{"locked", true}};
  for (const std::vector<std::string> &Args :
       {std::vector<std::string>{"-setdefault"}, {"-w", "Foo:1"}, {"-wf", "missing.cfg"}}) {
    TestMachine M = TestMachine::FromJson(Locked);
    CliResult R = M.Run(Args);
    EXPECT_EQ(R.out, "Flash is locked, please unlock first\n" + Failed) << Args[0];
    EXPECT_EQ(R.status, 21) << Args[0];
    ASSERT_FALSE(R.trace.empty());
    EXPECT_EQ(R.trace.back()["sub"], 18) << Args[0];
  }
  // -setdefault asks before the catalogue is loaded.
  TestMachine M = TestMachine::FromJson(Locked);
  EXPECT_EQ(M.Run({"-setdefault"}).trace.size(), 1u);

  json Failing = SmallMachine();
  Failing["faults"] = json::parse(R"([{"sub": 18, "rc": "0x8000000000000007"}])");
  TestMachine F = TestMachine::FromJson(Failing);
  CliResult R = F.Run({"-wf", F.File("missing.cfg"), "extra"});
  EXPECT_EQ(R.out, "Query flash Lock Status failed\nGet flash lock status fail\n" + Failed);
  EXPECT_EQ(R.status, 7);
}

// Such a firmware leaves the status word alone; the query clears it first,
// so that what an earlier request left there (the catalogue's last chunk)
// does not read as a locked flash. Its tolerated answer stays the run's
// status until the command's own result replaces it.
TEST(CliDispatcher, UnsupportedLockQueryLetsWritesThrough) {
  json Machine = SmallMachine();
  Machine["flash"] = {{"query", "unsupported"}};
  TestMachine M = TestMachine::FromJson(Machine);
  json Before = M.State();
  CliResult R = M.Run({"-w", "Foo"});
  EXPECT_EQ(R.out, "Query flash Lock Status failed\nFoo format error\n" + Failed);
  EXPECT_EQ(R.status, 3);
  EXPECT_EQ(M.State(), Before);

  R = M.Run({"-w", "Foo:1"});
  EXPECT_EQ(R.out, "Query flash Lock Status failed\nSet Foo = 0x1; ( 0x0 = Off 0x1 = On ) Foo switch\n");
  EXPECT_EQ(R.status, 0);
  EXPECT_EQ(M.State()["items"][0]["value"], 1);

  WriteFile(M.File("in.cfg"), "Bar = 7;\n");
  R = M.Run({"-wf", M.File("in.cfg")});
  EXPECT_EQ(R.out, "Query flash Lock Status failed\nSet value Success\n");
  EXPECT_EQ(R.status, 0);
  EXPECT_EQ(M.State()["items"][1]["value"], 7);

  R = M.Run({"-setdefault"});
  EXPECT_EQ(R.out, "Query flash Lock Status failed\nSet value Success\n");
  EXPECT_EQ(R.status, 0);
}

// The special writes leave the run's status alone: after the tolerated
// answer it stays 3 and the run ends as failed, though the write took; an
// item's write after them replaces it.
TEST(CliDispatcher, UnsupportedLockAnswerOutlastsASuccessfulSpecialWrite) {
  const std::string Query = "Query flash Lock Status failed\n";
  const struct {
    std::vector<std::string> Args;
    std::string Out;
    int Status;
  } Cases[] = {
      {{"-w", "PlatformLang:fr-FR"}, Query + "Set PlatformLang = fr-FR;(en-US;zh-CN;fr-FR)\n" + Failed, 3},
      {{"-w", "BootOrder:0001", "0000", "0002", "0003", "0004"},
       Query + "Set BootOrder : 0001 0000 0002 0003 0004 0005 0006\n" + Failed,
       3},
      {{"-w", "UefiBootGroupOrder:ODD", "HDD", "USB_DISK", "USB_ODD", "PXE", "OTHERS"},
       Query + "Set UefiBootGroupOrder : ODD HDD USB_DISK USB_ODD PXE OTHERS\n" + Failed,
       3},
      {{"-w", "PlatformLang:fr-FR", "BootTimeout:0x10"},
       Query + "Set PlatformLang = fr-FR;(en-US;zh-CN;fr-FR)\n"
               "Set BootTimeout = 0x10; ( 0x0 ~ 0xFFFF ) Setup Prompt Timeout (seconds)\n",
       0},
  };
  for (const auto &C : Cases) {
    json Machine = TestMachine::FromProfile("demo").State();
    Machine["flash"] = {{"query", "unsupported"}};
    TestMachine M = TestMachine::FromJson(Machine);
    CliResult R = M.Run(C.Args);
    EXPECT_EQ(R.out, C.Out) << C.Args[1];
    EXPECT_EQ(R.status, C.Status) << C.Args[1];
    EXPECT_NE(M.State(), Machine) << C.Args[1] << ": the write took";
  }
}

// A special name that could not be read or written fails the run; the loop
// goes on as before, and a later success does not clear the failure.
TEST(CliDispatcher, SpecialNamesThatFailFailTheRun) {
  const struct {
    const char *Name;
    json Variables; // replacing SmallMachine's
    std::vector<std::string> Args;
    std::string Out;
    int Status;
    json Faults = json::array();
  } Cases[] = {
      {"missing BootOrder, then an item",
       json::array(),
       {"-r", "BootOrder", "Foo"},
       "Start Get value\nBootOrder cannot be read: the firmware has no such variable\n"
       "Foo = 0x0; ( 0x0 = Off 0x1 = On ) Foo switch\n",
       1},
      {"boot option that cannot be read, then the language",
       json::parse(R"([{"name": "BootOrder", "guid": "global", "uint16": [2]},
                       {"name": "Boot0002", "guid": "global", "loadOption": {"attributes": 1, "description": "Disk"}},
                       {"name": "PlatformLangCodes", "guid": "global", "ascii": "en-US"},
                       {"name": "PlatformLang", "guid": "global", "ascii": "en-US"}])"),
       {"-r", "BootOrder", "PlatformLang"},
       "Start Get value\nGetvariable failed\nPlatformLang = en-US;(en-US)\n",
       1,
       // The order's probe and read, then the probe of its option.
       json::array({{{"sub", 71}, {"nth", 3}, {"rc", "0x8000000000000007"}}})},
      {"refused boot order write, then an item",
       json::parse(R"([{"name": "BootOrder", "guid": "global", "uint16": [1], "readOnly": true}])"),
       {"-w", "BootOrder:0001", "Foo:1"},
       "WriteBootOrder failed\nSet Foo = 0x1; ( 0x0 = Off 0x1 = On ) Foo switch\n",
       1},
      {"group order that is not there, then an item",
       json::array(),
       {"-w", "UefiBootGroupOrder:HDD", "Foo:1"},
       "UefiBootGroupOrder cannot be read: the firmware has no such variable\n"
       "Set Foo = 0x1; ( 0x0 = Off 0x1 = On ) Foo switch\n",
       1},
      // The first failure's status is kept: the item's refusal (2) does not
      // replace it.
      {"refused language write, then a refused item",
       json::parse(R"([{"name": "PlatformLangCodes", "guid": "global", "ascii": "en-US;fr-FR"},
                       {"name": "PlatformLang", "guid": "global", "ascii": "en-US", "readOnly": true}])"),
       {"-w", "PlatformLang:fr-FR", "Foo:7"},
       "SetVariable Failed\nSet Foo = 0x7 failed;The value should be optional:( 0x0 = Off 0x1 = On ) Foo switch\n",
       1},
  };
  for (const auto &C : Cases) {
    json Machine = SmallMachine();
    Machine["variables"] = C.Variables;
    Machine["faults"] = C.Faults;
    TestMachine M = TestMachine::FromJson(Machine);
    CliResult R = M.Run(C.Args);
    EXPECT_EQ(R.out, C.Out + Failed) << C.Name;
    EXPECT_EQ(R.status, C.Status) << C.Name;
  }
}

// Every form that loads the catalogue ends with the failing step's status
// (the name fetch's: 6), also where the lock query's tolerated answer was
// the run's status before.
TEST(CliDispatcher, CatalogueThatDoesNotLoadEndsWithTheFailingStepsStatus) {
  const std::string Load =
      "SubFunction: 43 return failed\nGet Setup Items Name failed\nNameSplit failed\nInit failed\n";
  const struct {
    std::vector<std::string> Args;
    const char *Query;
    std::string Out;
  } Cases[] = {
      {{"-r", "BootOrder"}, "supported", Load},
      {{"-w", "Foo:1"}, "supported", Load},
      {{"-rf", "in.cfg"}, "supported", Load},
      {{"-dump"}, "supported", Load},
      {{"-setdefault"}, "supported", Load},
      {{"-setdefault"}, "unsupported", "Query flash Lock Status failed\n" + Load},
  };
  for (const auto &C : Cases) {
    json Machine = SmallMachine();
    Machine["flash"] = {{"query", C.Query}};
    Machine["faults"] = json::parse(R"([{"sub": 67, "rc": "0x8000000000000007"}])");
    TestMachine M = TestMachine::FromJson(Machine);
    CliResult R = M.Run(C.Args);
    EXPECT_EQ(R.out, C.Out + Failed) << C.Args[0];
    EXPECT_EQ(R.status, 6) << C.Args[0];
  }
}

} // namespace

namespace {

// The record of the forms with arguments is the first buffer obtained after
// the catalogue; every allocation before it belongs to the channel and the
// catalogue, whose failures have messages of their own.
TEST(CliAllocDispatcher, RecordOfTheArgumentFormsCannotBeHad) {
  TestMachine M = TestMachine::FromJson(SmallMachine());
  const std::string Expected = "Allocate buffer failed\n" + Failed;
  int Found = 0;
  for (int N = 1; N <= 64 && Found == 0; N++) {
    CliResult R = M.Run({"-r", "Foo"}, "", {"--fail-alloc", std::to_string(N)});
    if (R.out == Expected) {
      Found = N;
      EXPECT_EQ(R.status, 7);
      EXPECT_EQ(R.err, "");
      // Nothing was asked of the firmware after the catalogue load.
      ASSERT_FALSE(R.trace.empty());
      EXPECT_EQ(R.trace.back()["sub"], 73);
    }
  }
  EXPECT_GT(Found, 1);
}

} // namespace
