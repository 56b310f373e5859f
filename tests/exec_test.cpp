// SPDX-License-Identifier: MIT
// kelsim exec: an unmodified program under ptrace against the emulated
// machine, with the permission, `out` and exit status a real machine gives.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli_harness.h"

using namespace kelcfg_test;
using nlohmann::json;

namespace {

// Runs small helper programs, shell scripts and the tool's hardware binary through kelsim exec and
// compares their output, exit status and request trace with fixed expectations. A test makes a
// machine with Plain or from a profile, often builds the arguments with OutPort, and hands both to
// KelsimExec. Cases in a loop mostly share one machine, so a case that changed its saved state
// would be seen by the next. The last test runs the hardware binary directly, without kelsim.
const char kVersion[] = "Kelvane KelCfg Utility V1.22\n";

// Sub is passed on only when it is not empty. With "18" the program prints the firmware's answer
// before "after out"; without it, "after out" alone.
std::vector<std::string> OutPort(const std::string &Permit, const std::string &Form, const std::string &Port,
                                 const std::string &Address, const std::string &Sub = "") {
  std::vector<std::string> Argv = {OUT_PORT_PATH, Permit, Form, Port, Address};
  if (!Sub.empty()) Argv.push_back(Sub);
  return Argv;
}

// update replaces whole top-level keys: Extra {"flash": {"locked": true}} becomes the entire flash
// section beside "format": 1.
TestMachine Plain(const json &Extra = json::object()) {
  json Machine = {{"format", 1}};
  Machine.update(Extra);
  return TestMachine::FromJson(Machine);
}

TEST(Exec, OutWithoutPermissionEndsTheProgramBySigsegv) {
  struct Case {
    const char *Name, *Permit, *Form, *Port;
  } Cases[] = {
      {"no ioperm", "none", "dx8", "0xB2"},
      {"immediate port, no ioperm", "none", "imm8", "0xB2"},
      {"another port permitted", "0x80", "dx8", "0xB2"},
      {"out to another port than the permitted one", "0xB2", "dx8", "0x80"},
      {"16-bit write also reaches the port after the permitted one", "0xB2", "dx16", "0xB2"},
  };
  TestMachine M = Plain();
  for (const Case &C : Cases) {
    CliResult R = KelsimExec(M, OutPort(C.Permit, C.Form, C.Port, "0x7E000000"));
    // A death by signal is reported as a shell does it, 128 + 11 = 139 here. The empty trace below
    // shows that the write was stopped before it counted as a request.
    EXPECT_EQ(R.status, 128 + SIGSEGV) << C.Name;
    EXPECT_EQ(R.out, "") << C.Name;
    EXPECT_EQ(R.err, "") << C.Name;
    EXPECT_TRUE(R.trace.empty()) << C.Name;
  }
}

// The program writes the lock query into the mailbox it mapped from
// /dev/mem and reads the firmware's answer from it after the `out`.
TEST(Exec, OutToThePermittedPortRaisesTheSmiOnTheSharedMailbox) {
  struct Case {
    const char *Permit, *Form;
  } Cases[] = {{"0xB2", "dx8"}, {"0xB2", "imm8"}, {"0xB2:2", "dx16"}, {"0xB2:4", "dx32"}};
  TestMachine M = Plain({{"flash", {{"locked", true}}}});
  for (const Case &C : Cases) {
    CliResult R = KelsimExec(M, OutPort(C.Permit, C.Form, "0xB2", "0x7E000000", "18"));
    EXPECT_EQ(R.out, "ReturnCode 0x0 Buffer 0x1\nafter out\n") << C.Form;
    EXPECT_EQ(R.err, "") << C.Form;
    EXPECT_EQ(R.status, 0) << C.Form;
    EXPECT_EQ(json(R.trace), json::parse(R"([{"seq":1,"process":1,"sub":18,"offset":0,"size":0,"rc":"0x0"}])"))
        << C.Form;
  }
}

// The program's mapping of physical memory past its end fails as on a strict
// /dev/mem; it never maps and faults on the first touch.
TEST(Exec, MappingPastTheEndOfPhysicalMemoryFails) {
  TestMachine M = Plain();
  for (const char *Address : {"0x7F010000", "0x90000000"}) {
    // Port, form and sub are those that succeed in the mailbox test above, so the address alone
    // decides the outcome.
    CliResult R = KelsimExec(M, OutPort("0xB2", "dx8", "0xB2", Address, "18"));
    EXPECT_EQ(R.out, "") << Address;
    EXPECT_EQ(R.err, "mmap: Invalid argument\n") << Address;
    EXPECT_EQ(R.status, 1) << Address;
    EXPECT_TRUE(R.trace.empty()) << Address;
  }
}

// Only the native system calls are emulated: a 32-bit or x32 open of
// /dev/mem would reach the real one, so the program is ended at the first.
TEST(Exec, SystemCallsOfOtherConventionsEndTheProgram) {
  TestMachine M = Plain();
  for (const char *Form : {"int80", "x32"}) {
    CliResult R = KelsimExec(M, {COMPAT_SYSCALL_PATH, Form});
    std::string Kind =
        std::string(Form) == "int80" ? "a 32-bit system call (number 20)" : "an x32 system call (number 1073741863)";
    EXPECT_EQ(R.out, "") << Form;
    ASSERT_EQ(R.err.rfind("kelsim: exec: process ", 0), 0u) << R.err;
    EXPECT_NE(R.err.find(" made " + Kind +
                         ", which kelsim does not emulate and which could reach the real machine; it "
                         "was ended\n"),
              std::string::npos)
        << R.err;
    EXPECT_EQ(R.status, 128 + SIGKILL) << Form;
  }
}

// Permission is granted for the very port written, so the instruction completes and the program
// goes on to exit 0. The trace still records the write, with served false, and no firmware answer
// is printed.
TEST(Exec, PermittedOutThatIsNotTheToolTablesIsTracedAndNotServed) {
  struct Case {
    const char *Name, *Port, *Address, *Trace;
  } Cases[] = {
      {"another mailbox address", "0xB2", "0x7E001000",
       R"([{"seq":1,"process":1,"served":false,"port":"0xB2","service":"0xEC","address":"0x7E001000"}])"},
      {"another port", "0x80", "0x7E000000",
       R"([{"seq":1,"process":1,"served":false,"port":"0x80","service":"0xEC","address":"0x7E000000"}])"},
  };
  TestMachine M = Plain();
  for (const Case &C : Cases) {
    CliResult R = KelsimExec(M, OutPort(C.Port, "dx8", C.Port, C.Address));
    EXPECT_EQ(R.out, "after out\n") << C.Name;
    EXPECT_EQ(R.status, 0) << C.Name;
    EXPECT_EQ(json(R.trace), json::parse(C.Trace)) << C.Name;
  }
}

TEST(Exec, HardwareBinaryPrintsItsVersionOnAMinimalMachine) {
  TestMachine M = TestMachine::FromProfile("minimal");
  CliResult R = KelsimExec(M, {KelCfgHardwarePath(), "-v"});
  EXPECT_EQ(R.out, kVersion);
  EXPECT_EQ(R.err, "");
  EXPECT_EQ(R.status, 0);
  EXPECT_TRUE(R.trace.empty());
}

// The number in failDevMemOpen and failMmap picks which call fails, counted from 1. The tool
// survives the loss of the second mapping, printing a message and then its version with status 0,
// while losing the third, the mailbox's, ends it with status 2.
TEST(Exec, PlatformFaultsReachTheHardwareBinary) {
  const std::string Failed = kFailureLine;
  struct Case {
    const char *Name;
    json Platform;
    std::string Out, Err;
    int Status;
  } Cases[] = {
      {"ioperm fails", {{"failIoperm", true}}, "ioperm error\n" + Failed, "", 5},
      {"the mailbox's open of /dev/mem fails", {{"failDevMemOpen", 3}}, "Open /dev/mem fail\n" + Failed, "", 1},
      {"the mailbox's mapping fails", {{"failMmap", 3}}, Failed, "Mmap fail: Operation not permitted\n", 2},
      {"the table copy's mapping fails", {{"failMmap", 2}}, std::string("mmap fail\n") + kVersion, "", 0},
  };
  for (const Case &C : Cases) {
    TestMachine M = Plain({{"platform", C.Platform}});
    CliResult R = KelsimExec(M, {KelCfgHardwarePath(), "-v"});
    EXPECT_EQ(R.out, C.Out) << C.Name;
    EXPECT_EQ(R.err, C.Err) << C.Name;
    EXPECT_EQ(R.status, C.Status) << C.Name;
  }
}

// The two USR1 rows show that a signal passes through the tracer to the program: untrapped it
// kills the shell, giving 128 + 10 = 138, and trapped it runs the handler, after which the
// script's own exit 4 counts.
TEST(Exec, StreamsSignalsAndExitStatusAreTheProgramsOwn) {
  struct Case {
    const char *Script, *Input, *Out, *Err;
    int Status;
  } Cases[] = {
      {"exit 3", "", "", "", 3},
      {"echo out; echo err >&2", "", "out\n", "err\n", 0},
      {"read Line; echo \"got $Line\"", "hello\n", "got hello\n", "", 0},
      {"kill -USR1 $$", "", "", "", 128 + SIGUSR1},
      {"trap 'echo caught' USR1; kill -USR1 $$; exit 4", "", "caught\n", "", 4},
  };
  TestMachine M = Plain();
  for (const Case &C : Cases) {
    CliResult R = KelsimExec(M, {"/bin/sh", "-c", C.Script}, C.Input);
    EXPECT_EQ(R.out, C.Out) << C.Script;
    EXPECT_EQ(R.err, C.Err) << C.Script;
    EXPECT_EQ(R.status, C.Status) << C.Script;
  }
}

TEST(Exec, MachineKeepsWhatTheFirmwareAccepted) {
  TestMachine M = Plain();
  CliResult R = KelsimExec(M, {KelCfgHardwarePath(), "-lock"});
  EXPECT_EQ(R.out, "Flash Locked\n");
  EXPECT_EQ(R.err, "");
  EXPECT_EQ(R.status, 0);
  EXPECT_EQ(json(R.trace),
            json::parse(R"([{"seq":1,"process":1,"sub":21,"offset":0,"size":0,"rc":"0x800000000000000E"},
                                           {"seq":2,"process":1,"sub":131,"offset":0,"size":0,"rc":"0x0"}])"));
  EXPECT_EQ(M.State()["flash"]["locked"], true);
}

// A wrapper script's child must not reach the real machine either.
TEST(Exec, ProcessesTheProgramStartsAreEmulatedToo) {
  TestMachine M = Plain();
  // With sh -c the argument after the script becomes $0, so the shell starts the hardware binary
  // as its child. The echo after it keeps the shell alive as the parent and shows the child's
  // status.
  CliResult R = KelsimExec(M, {"/bin/sh", "-c", "\"$0\" -lock; echo \"status $?\"", KelCfgHardwarePath()});
  EXPECT_EQ(R.out, "Flash Locked\nstatus 0\n");
  EXPECT_EQ(R.err, "");
  EXPECT_EQ(R.status, 0);
  // The same two requests as when the binary is run directly, now made by a child process.
  EXPECT_EQ(R.trace.size(), 2u);
  EXPECT_EQ(M.State()["flash"]["locked"], true);
}

TEST(Exec, ErrorsOfKelsimItself) {
  const std::string Usage = "usage: kelsim exec [--machine MACHINE] [--trace FILE] -- PROGRAM [arguments...]";
  struct Case {
    std::vector<std::string> Args;
    std::string Err;
  } Cases[] = {
      {{"--"}, "kelsim: exec: PROGRAM is missing after '--'; " + Usage + "\n"},
      {{}, "kelsim: exec: '--' must come before the program and its arguments\n"},
      {{"--fail-alloc", "1", "--", "/bin/true"},
       "kelsim: exec: unknown or incomplete option '--fail-alloc'; " + Usage + "\n"},
      {{"--", "/nonexistent/KelCfg"}, "kelsim: exec: cannot run /nonexistent/KelCfg: No such file or directory\n"},
  };
  TestMachine M = Plain();
  for (const Case &C : Cases) {
    ProcessResult R = RunProcess(KelsimArgv("exec", M, C.Args));
    EXPECT_EQ(R.out, "") << C.Err;
    EXPECT_EQ(R.err, C.Err);
    EXPECT_EQ(R.status, 125) << C.Err;
  }
}

// The shipped binary where the firmware is not to be found, on machines that
// say so alike everywhere (this machine's own /dev/mem is never its to
// open): help, too, needs the channel.
TEST(HardwareBinary, HelpWithoutTheFirmwareFails) {
  const std::string Tail = "Not Found Smbios Keltool table\n" + std::string(kFailureLine);
  struct Case {
    const char *Name;
    json Machine;
    std::string Out, Err;
  } Cases[] = {
      {"no tool table", {{"firmware", {{"toolTable", false}}}}, Tail, ""},
      {"no entry point, and physical memory cannot be opened",
       {{"firmware", {{"smbiosEntry", "none"}}}, {"platform", {{"failDevMemOpen", 1}}}},
       "Open /dev/mem fail\n" + Tail,
       "/dev/mem: Permission denied\n"},
  };
  for (const Case &C : Cases) {
    TestMachine M = Plain(C.Machine);
    CliResult R = KelsimExec(M, {KelCfgHardwarePath(), "-h"});
    EXPECT_EQ(R.out, C.Out) << C.Name;
    EXPECT_EQ(R.err, C.Err) << C.Name;
    EXPECT_EQ(R.status, 14) << C.Name;
    EXPECT_TRUE(R.trace.empty()) << C.Name;
  }
}

} // namespace
