// SPDX-License-Identifier: MIT
// The run lock as users meet it: a run waits for the one that holds the
// lock, gives up after the limit before any request, refuses a lock file it
// cannot trust, and never lets the requests of two runs interleave.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "cli_harness.h"
#include "pty_harness.h"
#include "sweep_harness.h"

using namespace kelcfg_test;
using nlohmann::json;

namespace {

const char kLockPath[] = "/run/kelcfg.lock";

std::string LockFile(const TestMachine &M) { return M.path() + ".kelcfg.lock"; }

std::string Waiting(long Pid) {
  return "Waiting for another KelCfg run (process " + std::to_string(Pid) + ") to finish ...\n";
}

std::string GaveUp(long Pid) {
  return "Another KelCfg run (process " + std::to_string(Pid) + ") still holds " + kLockPath +
         " after 60 seconds; nothing was sent to the firmware\n";
}

// The machine's lock, held as another run holds it: locked, with its
// process id in the file.
class HeldLock {
public:
  explicit HeldLock(const TestMachine &M) : HeldLock(LockFile(M)) {}
  explicit HeldLock(const std::string &Path) {
    fd_ = open(Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(fd_, 0) << strerror(errno);
    EXPECT_EQ(flock(fd_, LOCK_EX), 0);
    std::string Pid = std::to_string(getpid()) + "\n";
    EXPECT_EQ(pwrite(fd_, Pid.data(), Pid.size(), 0), (ssize_t)Pid.size());
  }
  ~HeldLock() { Release(); }
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

private:
  int fd_ = -1;
};

TestMachine Plain(const json &Platform = json::object()) {
  return TestMachine::FromJson(json{{"format", 1}, {"items", {{{"name", "Item"}}}}, {"platform", Platform}});
}

TEST(CliRunLock, ARunWaitsForTheHolderAndThenGoesOn) {
  TestMachine M = Plain();
  HeldLock Lock(M);
  std::string Trace = M.File("trace.jsonl");
  RunningProcess Run(KelCfgArgv(M, Trace, {"-lock"}));
  ASSERT_TRUE(Run.WaitForError(Waiting(getpid())));
  EXPECT_TRUE(ReadTrace(Trace).empty());
  Lock.Release();
  ProcessResult R = Run.Finish();
  EXPECT_EQ(R.out, "Flash Locked\n");
  EXPECT_EQ(R.err, Waiting(getpid()));
  EXPECT_EQ(R.status, 0);
  EXPECT_EQ(Subs(ReadTrace(Trace)), (std::vector<int>{21, 131}));
  EXPECT_EQ(M.State()["flash"]["locked"], true);
}

// The machine's lockWaitSeconds makes the tool's minute a second.
TEST(CliRunLock, ARunGivesUpAfterTheLimitBeforeAnyRequest) {
  TestMachine M = Plain({{"lockWaitSeconds", 1}});
  HeldLock Lock(M);
  json Before = M.State();
  CliResult R = M.Run({"-lock"});
  EXPECT_EQ(R.out, kFailureLine);
  EXPECT_EQ(R.err, Waiting(getpid()) + GaveUp(getpid()));
  EXPECT_EQ(R.status, 75);
  EXPECT_TRUE(R.trace.empty());
  EXPECT_EQ(M.State(), Before);
}

// The same inside this process, where the pauses are counted as served:
// they come to the machine's second, not to the tool's minute.
TEST(RunLock, TheMachinesWaitStandsForTheToolsMinute) {
  ScopedTempDir Dir;
  kelsim::Machine M = SweepMachine("minimal");
  M.file = Dir.File("machine.json");
  M.platform.lockWaitSeconds = 1;
  HeldLock Lock(M.file + ".kelcfg.lock");
  SweepForm Form("-lock", {"-lock"});
  ToolRun R = RunTool(M, Form, FormFiles(Form));
  EXPECT_EQ(R.process.out, kFailureLine);
  EXPECT_EQ(R.process.err, Waiting(getpid()) + GaveUp(getpid()));
  EXPECT_EQ(R.process.status, 75);
  EXPECT_NEAR((double)R.lockPausedNanoseconds, 1e9, 1e6);
}

// Help and version open the channel too, so they wait like every form.
TEST(CliRunLock, EveryFormTakesTheLock) {
  TestMachine M = Plain({{"lockWaitSeconds", 0}});
  HeldLock Lock(M);
  for (const std::vector<std::string> &Args : {std::vector<std::string>{}, {"-h"}, {"-v"}, {"-w", "admin_password"}}) {
    CliResult R = M.Run(Args);
    std::string Form = Args.empty() ? "(none)" : Args[0];
    EXPECT_EQ(R.out, kFailureLine) << Form;
    EXPECT_EQ(R.err, Waiting(getpid()) + GaveUp(getpid())) << Form;
    EXPECT_EQ(R.status, 75) << Form;
    EXPECT_TRUE(R.trace.empty()) << Form;
  }
}

// A link is never followed, a file that is not this user's own regular
// file is not used, and a file with a second name is not used either: it may
// be another file, which taking the lock would truncate.
TEST(CliRunLock, ALockFileThatCannotBeTrustedIsRefused) {
  TestMachine M = Plain();
  const std::string Lock = LockFile(M);
  const std::string Target = M.File("elsewhere");
  const std::string Other = M.File("other");
  const char OtherText[] = "not the lock\n";
  const std::string NotUsable =
      std::string("Cannot use the lock file ") + kLockPath + ": it is not a regular file of this user; remove it\n";
  struct Case {
    const char *Name;
    std::function<bool()> Make; // false: this system cannot make it
    std::string Err;
  } Cases[] = {
      {"a symbolic link", [&] { return symlink(Target.c_str(), Lock.c_str()) == 0; },
       std::string("Cannot open the lock file ") + kLockPath +
           ": it is a symbolic link, which KelCfg does not follow; remove it\n"},
      {"a directory", [&] { return mkdir(Lock.c_str(), 0700) == 0; },
       std::string("Cannot open the lock file ") + kLockPath + ": Is a directory\n"},
      {"a FIFO", [&] { return mkfifo(Lock.c_str(), 0600) == 0; }, NotUsable},
      {"another user's file",
       [&] {
         WriteFile(Lock, "");
         return geteuid() == 0 && chown(Lock.c_str(), 65534, 65534) == 0;
       },
       NotUsable},
      {"a hard link to another file",
       [&] {
         WriteFile(Other, OtherText);
         return link(Other.c_str(), Lock.c_str()) == 0;
       },
       std::string("Cannot use the lock file ") + kLockPath +
           ": it has 2 hard links, so it may be another file; remove it\n"},
  };
  for (const Case &C : Cases) {
    if (C.Make()) {
      CliResult R = M.Run({"-v"});
      EXPECT_EQ(R.out, kFailureLine) << C.Name;
      EXPECT_EQ(R.err, C.Err) << C.Name;
      EXPECT_EQ(R.status, 1) << C.Name;
      EXPECT_TRUE(R.trace.empty()) << C.Name;
    }
    remove(Lock.c_str());
  }
  EXPECT_NE(access(Target.c_str(), F_OK), 0);
  EXPECT_EQ(ReadFile(Other), OtherText);
  // The tool creates the file itself, for its user alone.
  EXPECT_EQ(M.Run({"-v"}).status, 0);
  struct stat St;
  ASSERT_EQ(lstat(Lock.c_str(), &St), 0);
  EXPECT_TRUE(S_ISREG(St.st_mode));
  EXPECT_EQ(St.st_mode & 0777, 0600u);
}

// A password check and the change it guards are never split by another
// run's requests: the lock is held while the tool waits at each prompt.
TEST(CliRunLock, PasswordDialogsHoldTheLockThroughout) {
  TestMachine M = Plain();
  auto ExpectHeld = [&M] {
    int Fd = open(LockFile(M).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(Fd, 0);
    EXPECT_EQ(flock(Fd, LOCK_EX | LOCK_NB), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    close(Fd);
  };
  CliResult R = RunOnTerminal(M, {"-w", "admin_password"},
                              {{"Please input new password:", "Secret1\n", ExpectHeld},
                               {"Please input new password again:", "Secret1\n", ExpectHeld}});
  EXPECT_EQ(R.status, 0) << R.out << R.err;
  EXPECT_TRUE(M.State()["passwords"]["admin"].is_object());
}

// kelsim's machine lock keeps separate kelsim runs apart, so only runs
// under one `kelsim exec` meet the tool's lock. Twenty at once, each writing
// an item of its own: every value lands, and the trace holds each run's
// requests in one piece.
TEST(RunLock, TwentyRunsAtOnceNeverInterleave) {
  const std::vector<std::pair<std::string, uint64_t>> Writes = {
      {"ProcessorActiveCores", 7},
      {"ProcessorPowerLimitWatts", 0x123},
      {"MemoryPatrolScrubInterval", 9},
      {"MemoryCorrectableErrorThreshold", 0x2345},
      {"BootTimeout", 0x3456},
      {"PxeRetryCount", 6},
      {"WatchdogTimeout", 0x456},
      {"PowerCapWatts", 0x5678},
      {"ProcessorPStates", 0},
      {"ProcessorHwPrefetcher", 0},
      {"ProcessorAdjacentLinePrefetch", 0},
      {"ProcessorAesEnable", 0},
      {"MemoryTestOnBoot", 1},
      {"PcieHotPlug", 0},
      {"QuietBoot", 0},
      {"BootFailureRetry", 1},
      {"WatchdogTimer", 1},
      {"IpmiSelClearOnBoot", 1},
      {"SmbiosMemoryErrorLog", 0},
      {"ProcessorHyperThreading", 0},
  };
  TestMachine Demo = TestMachine::FromProfile("demo");
  json State = Demo.State();
  // Pauses of a sixth of the real ones, so that a waiter soon sees the lock
  // free; the wait still far outlasts twenty runs.
  State["platform"] = {{"lockWaitSeconds", 10}};
  TestMachine M = TestMachine::FromJson(State);

  std::vector<std::string> Program = {"/bin/sh", "-c",
                                      "K=$1; shift; for A; do ( \"$K\" -w \"$A\"; echo \"status $?\" ) & done; wait",
                                      "sh", KelCfgHardwarePath()};
  for (const auto &[Name, Value] : Writes) {
    std::ostringstream Arg;
    Arg << Name << ":0x" << std::hex << Value;
    Program.push_back(Arg.str());
  }
  CliResult R = KelsimExec(M, Program);
  EXPECT_EQ(R.status, 0);
  // Whoever came later waited, and said so.
  std::istringstream ErrLines(R.err);
  for (std::string Line; std::getline(ErrLines, Line);)
    EXPECT_EQ(Line.rfind("Waiting for another KelCfg run ", 0), 0u) << Line;
  std::istringstream Lines(R.out);
  std::map<std::string, int> Seen;
  for (std::string Line; std::getline(Lines, Line);) Seen[Line.substr(0, Line.find(';'))]++;
  EXPECT_EQ(Seen["status 0"], 20) << R.out;
  for (const auto &[Name, Value] : Writes) {
    std::ostringstream Line;
    Line << "Set " << Name << " = 0x" << std::uppercase << std::hex << Value;
    EXPECT_EQ(Seen[Line.str()], 1) << Line.str() << " in\n" << R.out;
  }

  json After = M.State();
  for (const auto &[Name, Value] : Writes) {
    auto Item = std::find_if(After["items"].begin(), After["items"].end(),
                             [&Wanted = Name](const json &I) { return I["name"] == Wanted; });
    ASSERT_NE(Item, After["items"].end()) << Name;
    EXPECT_EQ((*Item)["value"], Value) << Name;
  }

  // Processes are numbered in the order of their first request: runs that
  // never interleave give 1, 1, ..., 2, 2, ..., each run ending in its write.
  const std::vector<json> &Trace = R.trace;
  ASSERT_FALSE(Trace.empty());
  std::vector<std::string> Written;
  uint32_t Process = 1;
  for (size_t K = 0; K < Trace.size(); K++) {
    uint32_t Number = Trace[K].value("process", 0u);
    if (Number != Process) {
      EXPECT_EQ(Number, Process + 1) << "request " << K + 1 << " of process " << Number << " inside the run of "
                                     << Process;
      EXPECT_EQ(Trace[K - 1].value("sub", 0), 49) << "process " << Process << " did not end with its write";
      Process = Number;
    }
    if (Trace[K].value("sub", 0) == 49) Written.push_back(Trace[K]["name"]);
  }
  EXPECT_EQ(Process, 20u);
  EXPECT_EQ(Trace.size(), 20u * 10u);
  std::vector<std::string> Expected;
  for (const auto &W : Writes) Expected.push_back(W.first);
  std::sort(Written.begin(), Written.end());
  std::sort(Expected.begin(), Expected.end());
  EXPECT_EQ(Written, Expected);
}

} // namespace
