// SPDX-License-Identifier: MIT
// `kelsim new`, `show` and `help` as a user runs them: exit status, what goes
// to each stream, and the machine file left behind.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli_harness.h"

namespace {

using namespace kelcfg_test;

// Each test runs the simulator's commands against files in a temporary directory and checks exit
// status, the exact text on each stream and what is on disk afterwards. State passes from one
// command to the next only through the machine file, so the steps inside a test must stay in
// order. Separate tests share nothing, because the fixture and its directory are built anew for
// each. A refused command is expected to give status 125 and an exact error line.
class KelsimNew : public ::testing::Test {
protected:
  std::string Path(const std::string &Name) const { return dir_.File(Name); }
  kelcfg_test::ScopedTempDir dir_;
};

TEST_F(KelsimNew, WritesTheDemoQuietlyAndRefusesToOverwrite) {
  std::string Machine = Path("m.json");
  ProcessResult First = Kelsim({"new", Machine});
  EXPECT_EQ(First.status, 0);
  EXPECT_EQ(First.out, "");
  EXPECT_EQ(First.err, "");
  std::string Demo = ReadFile(Machine);
  EXPECT_NE(Demo.find("\"ProcessorHyperThreading\""), std::string::npos);

  // A different profile is asked for here, so an overwrite would change the text and fail the
  // comparison with Demo below.
  ProcessResult Again = Kelsim({"new", "--profile", "minimal", Machine});
  EXPECT_EQ(Again.status, 125);
  EXPECT_EQ(Again.out, "");
  EXPECT_EQ(Again.err, "kelsim: " + Machine + ": already exists; add --force to replace it\n");
  EXPECT_EQ(ReadFile(Machine), Demo);

  ProcessResult Forced = Kelsim({"new", "--profile", "minimal", "--force", Machine});
  EXPECT_EQ(Forced.status, 0);
  // The minimal profile has two items, so the count shows that --force replaced the demo contents.
  EXPECT_EQ(nlohmann::json::parse(ReadFile(Machine))["items"].size(), 2u);
}

// A machine file reached through a symbolic link keeps the link: the state
// lands in its target, which a user may keep elsewhere.
TEST_F(KelsimNew, SymbolicLinksAreWrittenThrough) {
  ASSERT_EQ(mkdir(Path("store").c_str(), 0700), 0);
  std::string Target = Path("store/m.json");
  // A relative link target is resolved from the link's own directory, so the working directory
  // does not matter: chain.json leads to link.json, which leads to store/m.json.
  ASSERT_EQ(symlink("store/m.json", Path("link.json").c_str()), 0);
  ASSERT_EQ(symlink("link.json", Path("chain.json").c_str()), 0);

  // The target does not exist yet. Without --force the command must not create it, and the message
  // names the end of the chain, not the next link.
  ProcessResult Dangling = Kelsim({"new", Path("chain.json")});
  EXPECT_EQ(Dangling.status, 125);
  EXPECT_EQ(Dangling.err, "kelsim: " + Path("chain.json") + ": is a symbolic link to " + Path("store/m.json") +
                              ", which does not exist; add --force to create it\n");
  EXPECT_NE(access(Target.c_str(), F_OK), 0);

  ProcessResult Forced = Kelsim({"new", "--force", "--profile", "minimal", Path("chain.json")});
  ASSERT_EQ(Forced.status, 0) << Forced.err;
  // Now that the target exists the ordinary refusal applies, and it names the link that was given.
  ProcessResult Again = Kelsim({"new", Path("link.json")});
  EXPECT_EQ(Again.err, "kelsim: " + Path("link.json") + ": already exists; add --force to replace it\n");

  // Locking changes the machine, so this run has to save it. A save that renamed a new file over
  // the given name would turn the link into a plain file.
  ProcessResult Run = Kelsim({"run", "--machine", Path("chain.json"), "--", "-lock"});
  EXPECT_EQ(Run.out, "Flash Locked\n");
  EXPECT_EQ(Run.status, 0);
  struct stat St;
  // lstat examines the link itself; stat would follow it and report on the target.
  ASSERT_EQ(lstat(Path("link.json").c_str(), &St), 0);
  EXPECT_TRUE(S_ISLNK(St.st_mode));
  ASSERT_EQ(lstat(Path("chain.json").c_str(), &St), 0);
  EXPECT_TRUE(S_ISLNK(St.st_mode));
  EXPECT_EQ(nlohmann::json::parse(ReadFile(Target))["flash"]["locked"], true);

  // A link to itself never resolves, so the lookup ends with the system's ELOOP text.
  ASSERT_EQ(symlink("loop.json", Path("loop.json").c_str()), 0);
  ProcessResult Loop = Kelsim({"new", Path("loop.json")});
  EXPECT_EQ(Loop.err, "kelsim: " + Path("loop.json") + ": cannot follow: Too many levels of symbolic links\n");
  EXPECT_EQ(Loop.status, 125);
}

TEST_F(KelsimNew, ProfileFileIsValidatedAndItsPlainPasswordHashed) {
  WriteFile(Path("profile.json"), R"({"format": 1, "passwords": {"poweron": {"plain": "Boot-Pw7"}}})");
  ProcessResult R = Kelsim({"new", "--profile", Path("profile.json"), Path("m.json")});
  ASSERT_EQ(R.status, 0) << R.err;
  std::string Text = ReadFile(Path("m.json"));
  EXPECT_EQ(Text.find("Boot-Pw7"), std::string::npos);
  ProcessResult Show = Kelsim({"show", "--machine", Path("m.json")});
  EXPECT_EQ(Show.status, 0);
  EXPECT_NE(Show.out.find("Power-on password: set\n"), std::string::npos);
  // A crypt hash starts with a dollar sign, so its absence shows that show prints no hash either.
  EXPECT_EQ(Show.out.find("$"), std::string::npos);

  // Width 16 is not an allowed size. The error must name the profile file, and no machine file may
  // be left behind.
  WriteFile(Path("bad.json"), R"({"format": 1, "items": [{"name": "A", "width": 16}]})");
  ProcessResult Bad = Kelsim({"new", "--profile", Path("bad.json"), Path("n.json")});
  EXPECT_EQ(Bad.status, 125);
  EXPECT_EQ(Bad.err, "kelsim: " + Path("bad.json") + ": items[0].width: must be 1, 2, 4 or 8\n");
  EXPECT_NE(access(Path("n.json").c_str(), F_OK), 0);
}

TEST_F(KelsimNew, CommandLineErrors) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } kCases[] = {
      {{"new"}, "kelsim: new: no MACHINE file given; usage: kelsim new [--profile NAME|FILE] [--force] MACHINE\n"},
      {{"new", "--colour", "m"},
       "kelsim: new: unknown or incomplete option '--colour'; usage: kelsim new [--profile NAME|FILE] [--force] MACHINE\n"},
      {{"new", "a", "b"},
       "kelsim: new: more than one MACHINE ('a' and 'b'); usage: kelsim new [--profile NAME|FILE] [--force] MACHINE\n"},
      {{"new", "--profile", "nosuch", "m"},
       "kelsim: no built-in profile or profile file 'nosuch' (built-in: demo, minimal, synthetic:N)\n"},
      {{"new", "--profile", "synthetic:0", "m"},
       "kelsim: profile synthetic:0: the item count must be a number from 1 to 1000000\n"},
      {{"show", "--verbose"},
       "kelsim: show: unknown or incomplete argument '--verbose'; usage: kelsim show [--machine MACHINE] [--json]\n"},
  };
  // Relative MACHINE names land in the test's own directory.
  char Previous[4096];
  ASSERT_NE(getcwd(Previous, sizeof Previous), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  for (const auto &C : kCases) {
    ProcessResult R = Kelsim(C.args);
    EXPECT_EQ(R.status, 125) << C.err;
    EXPECT_EQ(R.out, "");
    EXPECT_EQ(R.err, C.err);
  }
  EXPECT_NE(access(Path("m").c_str(), F_OK), 0);
  ASSERT_EQ(chdir(Previous), 0);
}

TEST_F(KelsimNew, HelpNamesEveryCommandAndTheDefaultMachine) {
  ProcessResult R = RunProcess({"/usr/bin/env", "HOME=" + dir_.path(), "XDG_STATE_HOME=", KelsimPath(), "help"});
  EXPECT_EQ(R.status, 0);
  for (const char *Usage :
       {"kelsim new [--profile NAME|FILE] [--force] MACHINE\n",
        "kelsim run [--machine MACHINE] [--trace FILE] [--fail-alloc N] -- [KelCfg arguments...]\n",
        "kelsim exec [--machine MACHINE] [--trace FILE] -- PROGRAM [arguments...]\n",
        "kelsim show [--machine MACHINE] [--json]\n", "kelsim help\n"})
    EXPECT_NE(R.out.find(Usage), std::string::npos) << Usage;
  EXPECT_NE(R.out.find("  " + dir_.path() + "/.local/state/kelsim/machine.json\n"), std::string::npos) << R.out;
}

} // namespace
