// SPDX-License-Identifier: MIT
// -lock and -unlock, and the guard that a locked flash puts in front of every
// write.
#include <gtest/gtest.h>

#include "cli_harness.h"
#include "pty_harness.h"

using namespace kelcfg_test;
using nlohmann::json;

namespace {

const std::string Failed = kFailureLine;

TestMachine Machine(const json &Extra = json::object()) {
  json Doc = {{"format", 1},
              {"items",
               {{{"name", "QuietBoot"},
                 {"kind", "oneof"},
                 {"default", 1},
                 {"options", {{{"value", 0}, {"text", "Disabled"}}, {{"value", 1}, {"text", "Enabled"}}}}}}}};
  Doc.update(Extra);
  return TestMachine::FromJson(Doc);
}

// A machine file that was never saved may leave "flash" out.
bool Locked(const TestMachine &M) { return M.State().value("flash", json::object()).value("locked", false); }

// "Foo" has no ':', so once the guard lets -w through it only prints a
// format error: the guard is all this shows.
TEST(CliFlashLock, LockStopsWritesUntilUnlocked) {
  TestMachine M = Machine();
  CliResult R = M.Run({"-lock"});
  EXPECT_EQ(R.out, "Flash Locked\n");
  EXPECT_EQ(R.err, "");
  EXPECT_EQ(R.status, 0);
  EXPECT_EQ(Subs(R), (std::vector<int>{21, 131}));
  EXPECT_TRUE(Locked(M));

  const std::vector<std::vector<std::string>> Writes = {{"-w", "Foo"}, {"-w", "QuietBoot:0"}, {"-wf", "In.cfg"}};
  for (const auto &Args : Writes) {
    R = M.Run(Args);
    EXPECT_EQ(R.out, "Flash is locked, please unlock first\n" + Failed) << Args[1];
    EXPECT_EQ(R.status, 21) << Args[1];
    EXPECT_EQ(Subs(R).back(), 18) << Args[1];
  }
  EXPECT_EQ(M.State()["items"][0].value("value", 1), 1);

  R = M.Run({"-unlock"});
  EXPECT_EQ(R.out, "Flash UnLocked\n");
  EXPECT_EQ(R.status, 0);
  EXPECT_EQ(Subs(R), (std::vector<int>{21, 130}));
  EXPECT_FALSE(Locked(M));

  R = M.Run({"-w", "Foo"});
  EXPECT_EQ(R.out, "Foo format error\n");
  EXPECT_EQ(R.status, 0);
}

// With a password set, lock changes ask for it every time.
TEST(CliFlashLock, LockBehindThePassword) {
  TestMachine M = Machine({{"passwords", {{"admin", {{"plain", "Adm1"}}}}}});
  CliResult R = RunOnTerminal(M, {"-lock"}, {{"Please input password:", "Adm2\n"}});
  EXPECT_EQ(R.out, "Please input password:****\nAdmin password is invalid\nLock flash failed\n" + Failed);
  EXPECT_EQ(R.status, 0x1A);
  EXPECT_EQ(Subs(R), (std::vector<int>{21, 22}));
  EXPECT_FALSE(Locked(M));

  R = RunOnTerminal(M, {"-lock"}, {{"Please input password:", "Adm1\n"}});
  EXPECT_EQ(R.out, "Please input password:****\nFlash Locked\n");
  EXPECT_EQ(R.status, 0);
  EXPECT_EQ(Subs(R), (std::vector<int>{21, 22, 131}));
  EXPECT_TRUE(Locked(M));
}

// A firmware that asks for no password but holds one refuses the change; the
// tool reports the refusal twice, as its two layers each do. A status whose
// low eight bits are 0 still fails: the run exits with 1.
TEST(CliFlashLock, FirmwareRefusesTheChange) {
  const struct {
    const char *Command;
    bool LockedBefore;
    std::string Out;
    int Sub;
    const char *Rc;
    int Status;
  } Cases[] = {
      {"-lock", false, "Lock flash failed\nLock flash failed\n" + Failed, 131, "0x800000000000000F", 15},
      {"-unlock", true, "UnLock flash failed\nUnlock flash failed\n" + Failed, 130, "0x800000000000000F", 15},
      {"-lock", false, "Lock flash failed\nLock flash failed\n" + Failed, 131, "0x8000000000000100", 1},
  };
  for (const auto &C : Cases) {
    json Faults = {{{"sub", 21}, {"rc", "0x800000000000000E"}}};
    if (C.Status == 1) Faults.push_back({{"sub", C.Sub}, {"rc", C.Rc}});
    TestMachine M = Machine({{"passwords", {{"admin", {{"plain", "Adm1"}}}}},
                             {"flash", {{"locked", C.LockedBefore}}},
                             {"faults", Faults}});
    CliResult R = M.Run({C.Command});
    EXPECT_EQ(R.out, C.Out) << C.Command;
    EXPECT_EQ(R.err, "") << C.Command;
    EXPECT_EQ(R.status, C.Status) << C.Command;
    ASSERT_EQ(R.trace.size(), 2u) << C.Command;
    EXPECT_EQ(R.trace[1]["sub"], C.Sub) << C.Command;
    EXPECT_EQ(R.trace[1]["rc"], C.Rc) << C.Command;
    EXPECT_EQ(Locked(M), C.LockedBefore) << C.Command;
  }
}

TEST(CliFlashLock, LockQueryFailures) {
  const struct {
    const char *Name;
    json Extra;
    std::vector<std::string> Args;
    std::string Out;
    int Status;
  } Cases[] = {
      {"query fails: -wf stops before reading its file",
       {{"faults", {{{"sub", 18}, {"rc", "0x8000000000000007"}}}}},
       {"-wf", "missing.cfg"},
       "Query flash Lock Status failed\nGet flash lock status fail\n" + Failed,
       7},
      {"query fails: -w",
       {{"faults", {{{"sub", 18}, {"rc", "0x8000000000000002"}}}}},
       {"-w", "Foo"},
       "Query flash Lock Status failed\nGet flash lock status fail\n" + Failed,
       2},
      // Such a firmware leaves the status word alone: the query clears it
      // first, so what the catalogue's last fetch left there is not taken
      // for a lock, and the tolerated answer is the run's status.
      {"query unsupported after the catalogue",
       {{"flash", {{"query", "unsupported"}}}},
       {"-w", "Foo"},
       "Query flash Lock Status failed\nFoo format error\n" + Failed,
       3},
  };
  for (const auto &C : Cases) {
    TestMachine M = Machine(C.Extra);
    CliResult R = M.Run(C.Args);
    EXPECT_EQ(R.out, C.Out) << C.Name;
    EXPECT_EQ(R.err, "") << C.Name;
    EXPECT_EQ(R.status, C.Status) << C.Name;
    EXPECT_EQ(Subs(R).back(), 18) << C.Name;
  }
}

TEST(CliFlashLock, NoLockCommandsForVendorType3) {
  for (const char *Command : {"-lock", "-unlock"}) {
    TestMachine M = Machine({{"firmware", {{"vendorType", 3}}}});
    CliResult R = M.Run({Command});
    EXPECT_EQ(R.out, "Not support parameter!\n" + Failed) << Command;
    EXPECT_EQ(R.status, 6) << Command;
    EXPECT_TRUE(R.trace.empty()) << Command;
    EXPECT_FALSE(Locked(M)) << Command;
  }
}

} // namespace
