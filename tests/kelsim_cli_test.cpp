// SPDX-License-Identifier: MIT
// kelsim's own command line as a user writes it: the help and version forms,
// --option=VALUE beside --option VALUE, what is refused, and "--".
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_harness.h"

namespace {

using namespace kelcfg_test;

// Args with {M} and {T} standing for the machine file and a trace file of M.
std::vector<std::string> Expand(const std::vector<std::string> &Args, const TestMachine &M) {
  // The program's path comes first, so the expanded arguments start at index 1. RefusedForms
  // relies on this when it expands a single error text and reads it back from there.
  std::vector<std::string> Out = {KelsimPath()};
  for (std::string A : Args) {
    // The trace file lies in the directory of M, so each machine has its own and a test can check
    // whether it was created.
    for (const auto &[Key, Value] : {std::make_pair("{M}", M.path()), std::make_pair("{T}", M.File("trace.jsonl")),
                                     std::make_pair("{HW}", KelCfgHardwarePath())}) {
      // Only the first place of each key in an argument is replaced, which is enough for forms
      // such as "--trace={T}". An argument that names the same key twice would keep the second one
      // as it is.
      size_t At = A.find(Key);
      if (At != std::string::npos) A.replace(At, strlen(Key), Value);
    }
    Out.push_back(A);
  }
  return Out;
}

// HOME points into the machine's directory, so that no default machine of
// the user's is touched and any created one can be seen.
ProcessResult KelsimAt(const TestMachine &M, const std::vector<std::string> &Args) {
  // The variables are set through env, for the child process alone. An XDG_STATE_HOME inherited
  // from the user could move the default machine away from the path that DefaultMachine gives.
  std::vector<std::string> Argv = {"/usr/bin/env", "HOME=" + M.dir(), "XDG_STATE_HOME="};
  std::vector<std::string> Kelsim = Expand(Args, M);
  // Expand has put kelsim's path first, so it lands right after the assignments, where env expects
  // the program to start.
  Argv.insert(Argv.end(), Kelsim.begin(), Kelsim.end());
  return RunProcess(Argv);
}

// The path must match the one kelsim derives from HOME: the help texts are compared with it, and a
// wrong path here would make the check that no default machine was created pass without proving
// anything.
std::string DefaultMachine(const TestMachine &M) { return M.dir() + "/.local/state/kelsim/machine.json"; }

TEST(KelsimCli, HelpForms) {
  TestMachine M = TestMachine::FromProfile("minimal");
  ProcessResult Help = KelsimAt(M, {"help"});
  EXPECT_EQ(Help.status, 0);
  EXPECT_EQ(Help.err, "");
  EXPECT_EQ(Help.out.rfind("kelsim: an emulated machine for KelCfg\n\nusage:\n", 0), 0u) << Help.out;
  EXPECT_NE(Help.out.find("\n  kelsim --version\n      Print the version of kelsim and of the KelCfg it emulates a "
                          "machine for.\n"),
            std::string::npos)
      << Help.out;
  for (const std::vector<std::string> &Args : {std::vector<std::string>{}, {"--help"}, {"-h"}}) {
    ProcessResult R = KelsimAt(M, Args);
    EXPECT_EQ(R.status, 0);
    EXPECT_EQ(R.out, Help.out);
    EXPECT_EQ(R.err, "");
  }

  const std::string Default = "Without --machine it uses the default machine, created from the demo profile on\n"
                              "first use:\n  " +
                              DefaultMachine(M) + "\n";
  const struct {
    std::vector<std::string> args;
    std::string out;
  } kCases[] = {
      {{"--version"}, "kelsim 1.22.0 (emulates the firmware for KelCfg 1.22.0)\n"},
      {{"new", "--help", "{M}"},
       "usage: kelsim new [--profile NAME|FILE] [--force] MACHINE\n\n"
       "Write the machine file MACHINE from a built-in profile or a profile file (a\n"
       "machine file). Built-in profiles: demo (the default: a two-socket server),\n"
       "minimal (two items, no variables), synthetic:N (N items, N from 1 to 1000000).\n"
       "An existing MACHINE is replaced only with --force.\n"},
      {{"run", "--help", "--", "-w", "QuietBoot:0"},
       "usage: kelsim run [--machine MACHINE] [--trace FILE] [--fail-alloc N] -- [KelCfg arguments...]\n\n"
       "Run KelCfg inside kelsim against MACHINE; the exit status is KelCfg's. --trace\n"
       "FILE appends one JSON line per SMI; --fail-alloc N makes the N-th buffer\n"
       "allocation of the tool fail.\n\n" +
           Default},
      {{"exec", "--machine", "{M}", "--help"},
       "usage: kelsim exec [--machine MACHINE] [--trace FILE] -- PROGRAM [arguments...]\n\n"
       "Run an unmodified KelCfg binary, or any program of a provisioning script, under\n"
       "ptrace against MACHINE: it sees MACHINE's firmware (its variables as efivarfs,\n"
       "its SMBIOS tables in sysfs) and none of the host's. The exit status is the\n"
       "program's. --trace FILE appends one JSON line per SMI and per change through\n"
       "efivarfs.\n\n" +
           Default},
      {{"show", "--help"},
       "usage: kelsim show [--machine MACHINE] [--json]\n\n"
       "Print the setup items, boot order, boot options, group orders, languages,\n"
       "password state and flash lock of MACHINE; with --json the object kelcfg-apply\n"
       "--show --json prints (see kelcfg-apply(8)).\n\n" +
           Default},
      {{"boot", "--help"},
       "usage: kelsim boot [--machine MACHINE] [--profile NAME|FILE]\n\n"
       "Start MACHINE again: its firmware rebuilds a deleted BootOrder from the boot\n"
       "options, deleted group orders in their standard order, and a missing\n"
       "PlatformLang as the first offered code; it takes BootNext and names the option\n"
       "it starts in BootCurrent. --profile also finds again the boot options of that\n"
       "profile that the machine lacks (its boot devices).\n\n" +
           Default},
  };
  std::string Before = ReadFile(M.path());
  for (const auto &C : kCases) {
    ProcessResult R = KelsimAt(M, C.args);
    EXPECT_EQ(R.status, 0) << C.args[0];
    EXPECT_EQ(R.out, C.out);
    EXPECT_EQ(R.err, "");
  }
  // Asking for help does nothing else.
  EXPECT_EQ(ReadFile(M.path()), Before);
  EXPECT_NE(access(DefaultMachine(M).c_str(), F_OK), 0);
  EXPECT_NE(access(M.File("trace.jsonl").c_str(), F_OK), 0);
}

// Each command written with --option=VALUE does exactly what it does with
// --option VALUE, on a machine of its own.
TEST(KelsimCli, OptionValuesAfterAnEqualsSign) {
  // The pairs differ only in how the values are attached. What a command then achieves is not
  // fixed here, only that both forms achieve the same, so the run with --fail-alloc may end either
  // way.
  const struct {
    std::vector<std::string> joined, split;
  } kCases[] = {
      {{"new", "--profile=demo", "--force", "{M}"}, {"new", "--profile", "demo", "--force", "{M}"}},
      {{"show", "--machine={M}"}, {"show", "--machine", "{M}"}},
      {{"run", "--machine={M}", "--trace={T}", "--fail-alloc=40", "--", "-w", "QuietBoot:0"},
       {"run", "--machine", "{M}", "--trace", "{T}", "--fail-alloc", "40", "--", "-w", "QuietBoot:0"}},
      {{"exec", "--machine={M}", "--trace={T}", "--", "{HW}", "-w", "BootTimeout:9"},
       {"exec", "--machine", "{M}", "--trace", "{T}", "--", "{HW}", "-w", "BootTimeout:9"}},
      {{"boot", "--machine={M}", "--profile=demo"}, {"boot", "--machine", "{M}", "--profile", "demo"}},
  };
  for (const auto &C : kCases) {
    // Two machines from the same profile start out equal, and neither run sees what the other
    // changed or traced. As the outputs are compared unaltered, a command added to the table must
    // not print the path of its machine.
    TestMachine Joined = TestMachine::FromProfile("minimal");
    TestMachine Split = TestMachine::FromProfile("minimal");
    std::string Before = ReadFile(Split.path());
    ProcessResult A = KelsimAt(Joined, C.joined);
    ProcessResult B = KelsimAt(Split, C.split);
    EXPECT_EQ(A.status, B.status) << C.split[0];
    EXPECT_EQ(A.out, B.out) << C.split[0];
    EXPECT_EQ(A.err, B.err) << C.split[0];
    EXPECT_EQ(Joined.State(), Split.State()) << C.split[0];
    // The split form did its work, so the comparison says something.
    bool Changed = ReadFile(Split.path()) != Before;
    // Two forms that both failed in the same way would pass the comparisons above. Either the
    // machine file changed, as a write makes it, or something was printed, as by "show"; if
    // neither holds, the message carries the error text.
    EXPECT_TRUE(Changed || !B.out.empty()) << C.split[0] << ": " << B.err;
    // Both trace files must exist or both be missing, the latter being right for the commands that
    // are given no --trace.
    EXPECT_EQ(access(Joined.File("trace.jsonl").c_str(), F_OK), access(Split.File("trace.jsonl").c_str(), F_OK));
  }
}

TEST(KelsimCli, RefusedForms) {
  const std::string Run = "; usage: kelsim run [--machine MACHINE] [--trace FILE] [--fail-alloc N] -- [KelCfg "
                          "arguments...]\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } kCases[] = {
      // Options are never abbreviated: a later option could change their meaning.
      {{"show", "--mach={M}"},
       "kelsim: show: unknown or incomplete argument '--mach={M}'; usage: kelsim show [--machine MACHINE] [--json]\n"},
      {{"run", "--mach", "{M}", "--", "-v"}, "kelsim: run: unknown or incomplete option '--mach'" + Run},
      {{"show", "--help=yes"},
       "kelsim: show: unknown or incomplete argument '--help=yes'; usage: kelsim show [--machine MACHINE] [--json]\n"},
      {{"new", "--force=yes", "{M}"},
       "kelsim: new: unknown or incomplete option '--force=yes'; usage: kelsim new [--profile NAME|FILE] [--force] "
       "MACHINE\n"},
      {{"run", "--fail-alloc=0", "--"}, "kelsim: --fail-alloc takes a whole number from 1, not '0'\n"},
      {{"run", "-", "--"}, "kelsim: run: unknown or incomplete option '-'" + Run},
      {{"run", "-xv", "--"}, "kelsim: run: unknown or incomplete option '-xv'" + Run},
      {{"exec", "--machine={M}", "--fail-alloc=1", "--", "/bin/true"},
       "kelsim: exec: unknown or incomplete option '--fail-alloc=1'; usage: kelsim exec [--machine MACHINE] "
       "[--trace FILE] -- PROGRAM [arguments...]\n"},
      {{"exec", "--trace={T}", "/bin/true"},
       "kelsim: exec: unknown or incomplete option '/bin/true'; usage: kelsim "
       "exec [--machine MACHINE] [--trace FILE] -- PROGRAM [arguments...]\n"},
      {{"boot", "--machine={M}", "--"},
       "kelsim: boot: unknown or incomplete option '--'; usage: kelsim boot [--machine MACHINE] [--profile "
       "NAME|FILE]\n"},
      {{"--machine={M}", "show"}, "kelsim: unknown command '--machine={M}'; try 'kelsim help'\n"},
  };
  TestMachine M = TestMachine::FromProfile("minimal");
  std::string Before = ReadFile(M.path());
  for (const auto &C : kCases) {
    std::vector<std::string> Err = Expand({C.err}, M);
    ProcessResult R = KelsimAt(M, C.args);
    EXPECT_EQ(R.status, 125) << Err[1];
    EXPECT_EQ(R.out, "");
    EXPECT_EQ(R.err, Err[1]);
  }
  EXPECT_EQ(ReadFile(M.path()), Before);
  EXPECT_NE(access(M.File("trace.jsonl").c_str(), F_OK), 0);
}

TEST(KelsimCli, EverythingAfterTheSeparatorIsNotKelsims) {
  TestMachine M = TestMachine::FromProfile("minimal");
  ProcessResult Tool = KelsimAt(M, {"run", "--machine={M}", "--", "--help"});
  EXPECT_EQ(Tool.status, 6);
  EXPECT_EQ(Tool.out, std::string("Not support parameter!\n") + kelcfg_test::kFailureLine);
  EXPECT_EQ(Tool.err, "");

  // After "--" a machine file may be named like an option.
  ProcessResult New =
      RunProcess({"/usr/bin/env", "-C", M.dir(), KelsimPath(), "new", "--profile=minimal", "--", "--force"});
  EXPECT_EQ(New.status, 0) << New.err;
  EXPECT_EQ(ReadFile(M.File("--force")), ReadFile(M.path()));
}

} // namespace
