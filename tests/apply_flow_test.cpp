// SPDX-License-Identifier: MIT
// kelcfg-apply's run flow: what a change costs the firmware, variables the
// machine lacks, and how a run ends when KelCfg fails, hangs or is
// interrupted. Fake KelCfg programs stand in where no emulated firmware
// shows the case; every other case runs the shipped pair under kelsim exec.
#include <signal.h>
#include <string.h>
#include <sys/stat.h>

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "cli_harness.h"

using namespace kelcfg_test;
using nlohmann::json;

namespace {

typedef std::map<int, uint64_t> Counts;

Counts CountsOf(const std::vector<json> &Trace) {
  Counts N;
  for (const json &E : Trace) N[E["sub"].get<int>()]++;
  return N;
}

std::string Show(const Counts &N) {
  std::string Out;
  for (const auto &E : N) Out += " " + std::to_string(E.first) + ":" + std::to_string(E.second);
  return Out;
}

// An array of Records records goes whole below 4096 bytes, else in pieces of
// 56 records (4032 bytes).
uint64_t Pieces(uint64_t Records) {
  uint64_t Bytes = Records * 72;
  return Bytes < 4096 ? 1 : (Bytes + 4031) / 4032;
}

// A machine file's number: JSON's, or "0x..." past what JSON keeps exactly.
uint64_t Number(const json &N) {
  return N.is_string() ? strtoull(N.get<std::string>().c_str(), nullptr, 0) : N.get<uint64_t>();
}

// A value the item allows other than its current one.
json OtherValue(const json &Item) {
  const json &V = Item["value"];
  if (Item["kind"] == "numeric") return Number(V) == Number(Item["min"]) ? Item["max"] : Item["min"];
  for (const json &O : Item["options"]) {
    json Option = O.is_object() ? O["value"] : O;
    if (Option != V) return Option;
  }
  return V;
}

std::string Line(const json &Item, const json &Value) {
  std::string Text = Item["name"].get<std::string>() + " =";
  for (const json &E : Value.is_array() ? Value : json::array({Value})) {
    char Hex[32];
    snprintf(Hex, sizeof Hex, " 0x%llX", (unsigned long long)Number(E));
    Text += Hex;
  }
  return Text + ";\n";
}

// A change of N plain items in a file of a hundred items, lists among them,
// costs three catalogue loads and the batch requests, whatever N: the read
// of the file's names, the write and the read back of the changed ones.
// No change costs one run. --strict, which must know the refusals before
// it writes, costs one -r more: a load and a read of each changed item.
TEST(ApplyFlow, AChangeCostsThreeCatalogueLoadsAndTheBatchRequests) {
  TestMachine M = TestMachine::FromProfile("synthetic:200");
  // One catalogue load, as a KelCfg run that reads one item makes it.
  CliResult One = M.Run({"-r", "Synth00000Mode"});
  Counts Load = CountsOf(One.trace);
  ASSERT_EQ(Load[50], 1u);
  Load.erase(50);
  const std::pair<unsigned, bool> Runs[] = {{0, false}, {1, false}, {20, false}, {60, false}, {20, true}};
  for (auto [N, Strict] : Runs) {
    json State = M.State();
    std::string Cfg;
    uint64_t FileRecords = 0, Changed = 0;
    for (size_t I = 0; I < 100; I++) {
      const json &Item = State["items"][I];
      bool Plain = Item["kind"] != "orderedlist";
      FileRecords += Plain ? 1 : Item["value"].size();
      bool Change = Plain && Changed < N;
      Changed += Change;
      Cfg += Line(Item, Change ? OtherValue(Item) : Item["value"]);
    }
    ASSERT_EQ(Changed, N);
    std::string Desired = M.File("desired.cfg");
    WriteFile(Desired, Cfg);
    std::vector<std::string> Argv = {KELCFG_APPLY_PATH, "--kelcfg", KelCfgHardwarePath(), Desired};
    if (Strict) Argv.insert(Argv.begin() + 1, "--strict");
    CliResult R = KelsimExec(M, Argv);
    std::string Settings = N == 1 ? " setting" : " settings";
    EXPECT_EQ(R.out,
              N == 0 ? "No changes.\n" : "Changed " + std::to_string(N) + Settings + "; read back and verified.\n");
    EXPECT_EQ(R.err, "");
    Counts Expected;
    unsigned Loads = N == 0 ? 1 : Strict ? 4 : 3;
    for (const auto &E : Load) Expected[E.first] = Loads * E.second;
    Expected[52] = Pieces(FileRecords) + (N == 0 ? 0 : Pieces(N));
    if (N != 0) {
      Expected[51] = Pieces(N);
      Expected[18] = 1; // the write's flash-lock guard
    }
    if (Strict) Expected[50] = N;
    EXPECT_EQ(Show(CountsOf(R.trace)), Show(Expected)) << N << " changes" << (Strict ? ", --strict" : "");
  }
}

// The demo machine without the boot order, the language and the UEFI group
// order: the two that KelCfg can create are written from nothing; a group
// order needs the groups the firmware has, and is not found.
TEST(ApplyFlow, AVariableTheMachineLacksIsWrittenFromNothing) {
  TestMachine Made = TestMachine::FromProfile("demo");
  json State = Made.State();
  json Kept = json::array();
  for (const json &V : State["variables"])
    if (V["name"] != "BootOrder" && V["name"] != "PlatformLang" && V["name"] != "UefiBootGroupOrder")
      Kept.push_back(V);
  State["variables"] = Kept;
  TestMachine M = TestMachine::FromJson(State);
  std::string Desired = M.File("desired.cfg");
  WriteFile(Desired,
            "BootTimeout = 7;\nBootOrder = 0001 0000\nUefiBootGroupOrder = ODD HDD USB_DISK USB_ODD PXE OTHERS;\n"
            "PlatformLang = fr-FR;\n");
  for (const char *Mode : {"--check", ""}) {
    std::vector<std::string> Argv = {KELCFG_APPLY_PATH, "--kelcfg", KelCfgHardwarePath(), "--diff"};
    if (Mode[0] != '\0') Argv.push_back(Mode);
    Argv.push_back(Desired);
    CliResult R = KelsimExec(M, Argv);
    EXPECT_EQ(
        R.out,
        std::string("BootTimeout: 0x5 -> 0x7\nBootOrder: (absent) -> 0001 0000\nPlatformLang: (absent) -> fr-FR\n") +
            (Mode[0] != '\0' ? "Would change 3 settings.\n" : "Changed 3 settings; read back and verified.\n"))
        << Mode;
    EXPECT_EQ(R.err, "kelcfg-apply: " + Desired + ":3: UefiBootGroupOrder: not found, skipped\n") << Mode;
    EXPECT_EQ(R.status, 0) << Mode;
  }
  CliResult Read = M.Run({"-r", "BootOrder", "PlatformLang"});
  EXPECT_EQ(Read.out.rfind("Start Get value\nBootOrder = 0001 0000\n;Boot0001 = ", 0), 0u) << Read.out;
  EXPECT_NE(Read.out.find("\nPlatformLang = fr-FR;("), std::string::npos) << Read.out;
  CliResult Again = KelsimExec(M, {KELCFG_APPLY_PATH, "--kelcfg", KelCfgHardwarePath(), Desired});
  EXPECT_EQ(Again.out, "No changes.\n");
}

// A language variable that holds only its NUL (a firmware that cleared it)
// has no code: the wanted one is written as from nothing, and a second run
// changes nothing.
TEST(ApplyFlow, AnEmptyLanguageIsWrittenAsFromNothing) {
  json State = TestMachine::FromProfile("demo").State();
  for (json &V : State["variables"])
    if (V["name"] == "PlatformLang") V = {{"name", "PlatformLang"}, {"guid", "global"}, {"ascii", ""}};
  TestMachine M = TestMachine::FromJson(State);
  std::string Desired = M.File("desired.cfg");
  WriteFile(Desired, "PlatformLang = fr-FR;\n");
  const std::vector<std::string> Argv = {KELCFG_APPLY_PATH, "--kelcfg", KelCfgHardwarePath(), "--diff", Desired};
  CliResult R = KelsimExec(M, Argv);
  EXPECT_EQ(R.out, "PlatformLang: (absent) -> fr-FR\nChanged 1 setting; read back and verified.\n");
  EXPECT_EQ(R.err, "");
  EXPECT_EQ(R.status, 0);
  EXPECT_EQ(KelsimExec(M, Argv).out, "No changes.\n");
}

// A KelCfg of a shell script: it logs its command word, answers a batch read
// with Current (the first read) or Verified (the read back) as its output
// file, with ReadOutput and ReadStatus; a write prints WriteOutput and ends
// with WriteStatus. Body, when given, replaces all of that.
struct Fake {
  std::string Current, Verified, ReadOutput = "GetVariableValueGroup success\n";
  int ReadStatus = 0;
  std::string WriteOutput = "Set value Success\n";
  int WriteStatus = 0, VerifyStatus = 0;
  std::string Body;
};

struct FakeRun : ProcessResult {
  std::string log;    // the command words KelCfg was run with, one a line
  std::string path;   // the desired-state file
  bool clean = false; // TMPDIR holds nothing afterwards
};

std::string Quoted(const std::string &Text) {
  std::string Out = "'";
  for (char C : Text) Out += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return Out + "'";
}

FakeRun ApplyWithFake(const Fake &F, const std::string &Cfg, const std::vector<std::string> &Options = {}) {
  ScopedTempDir Dir;
  std::string Tmp = Dir.File("tmp"), Log = Dir.File("log"), Program = Dir.File("KelCfg");
  mkdir(Tmp.c_str(), 0700);
  std::string Script = "#!/bin/sh\necho \"$1\" >>" + Quoted(Log) + "\n";
  if (!F.Body.empty()) {
    Script += F.Body;
  } else {
    Script += "case \"$1 $2\" in\n"
              "'-rf '*/read.cfg) printf %s " +
              Quoted(F.Current) + " >\"$4\"; printf %s " + Quoted(F.ReadOutput) + "; exit " +
              std::to_string(F.ReadStatus) +
              " ;;\n"
              "'-rf '*) printf %s " +
              Quoted(F.Verified) + " >\"$4\"; exit " + std::to_string(F.VerifyStatus) +
              " ;;\n"
              "-wf*) printf %s " +
              Quoted(F.WriteOutput) + "; exit " + std::to_string(F.WriteStatus) +
              " ;;\n"
              "esac\n";
  }
  WriteFile(Program, Script);
  chmod(Program.c_str(), 0755);
  FakeRun R;
  R.path = Dir.File("desired.cfg");
  WriteFile(R.path, Cfg);
  std::vector<std::string> Argv = {"/usr/bin/env", "TMPDIR=" + Tmp, KELCFG_APPLY_PATH, "--kelcfg", Program};
  Argv.insert(Argv.end(), Options.begin(), Options.end());
  Argv.push_back(R.path);
  static_cast<ProcessResult &>(R) = RunProcess(Argv);
  struct stat St;
  R.log = stat(Log.c_str(), &St) == 0 ? ReadFile(Log) : "";
  R.clean = DirectoryEntries(Tmp).empty();
  return R;
}

const char kFailed[] = "\nKelCfg process Failed!\n";

// Only a variable the firmware has not got is a state to mend; a read the
// firmware refused, or any other failure, stops the run before a write.
TEST(ApplyFlow, OnlyAVariableTheFirmwareLacksIsTakenAsAbsent) {
  const std::string Cfg = "BootTimeout = 7;\nBootOrder = 0001 0000\n";
  struct Case {
    std::string ReadOutput, Log, Out, Err;
    int Status;
  } Cases[] = {
      {"BootOrder cannot be read: the firmware has no such variable\nGetVariableValueGroup failed\n" +
           std::string(kFailed),
       "-rf\n-wf\n-rf\n", "Changed 2 settings; read back and verified.\n", "", 0},
      {"BootOrder cannot be read: the firmware refused to read it\nGetVariableValueGroup failed\n" +
           std::string(kFailed),
       "-rf\n", "",
       "kelcfg-apply: KelCfg -rf failed with status 1:\nBootOrder cannot be read: the firmware refused to read it\n"
       "GetVariableValueGroup failed\n" +
           std::string(kFailed),
       1},
      {"BootOrder cannot be read: the firmware has no such variable\nGetvariable failed\n" + std::string(kFailed),
       "-rf\n", "",
       "kelcfg-apply: KelCfg -rf failed with status 1:\nBootOrder cannot be read: the firmware has no such "
       "variable\nGetvariable failed\n" +
           std::string(kFailed),
       1},
  };
  for (const Case &C : Cases) {
    Fake F;
    F.Current = "BootTimeout = 0x5;\n";
    F.ReadOutput = C.ReadOutput;
    F.ReadStatus = 1;
    F.Verified = "BootTimeout = 0x7;\nBootOrder = 0001 0000\n;Boot0001 = One\n;Boot0000 = Zero\n";
    FakeRun R = ApplyWithFake(F, Cfg);
    EXPECT_EQ(R.log, C.Log) << C.ReadOutput;
    EXPECT_EQ(R.out, C.Out) << C.ReadOutput;
    EXPECT_EQ(R.err, C.Err) << C.ReadOutput;
    EXPECT_EQ(R.status, C.Status) << C.ReadOutput;
  }
}

// An entry of the current order whose option is gone is shown as such; a
// new order that names it is refused like any refused value.
TEST(ApplyFlow, ABootOrderNamingAMissingOptionIsRefused) {
  Fake F;
  F.Current = "BootTimeout = 0x5;\nBootOrder = 0000 0010 0001\n;Boot0000 = Disk\n;Boot0010 = (no such boot option)\n"
              ";Boot0001 = Network\n";
  F.Verified = "BootTimeout = 0x7;\n";
  const std::string Cfg = "BootTimeout = 7;\nBootOrder = 0010 0000\n";
  const std::string Refusal = ": BootOrder: 0010 0000 refused (allowed: boot options that exist; 0010 does not)";
  Fake Order = F;
  Order.Current = F.Current.substr(F.Current.find('\n') + 1);
  FakeRun Strict = ApplyWithFake(Order, "BootOrder = 0010 0000\n", {"--strict"});
  EXPECT_EQ(Strict.log, "-rf\n");
  EXPECT_EQ(Strict.out, "");
  EXPECT_EQ(Strict.err,
            "kelcfg-apply: " + Strict.path + ":1" + Refusal + "\nkelcfg-apply: --strict: nothing written\n");
  EXPECT_EQ(Strict.status, 1);

  FakeRun Loose = ApplyWithFake(F, Cfg, {"--diff"});
  EXPECT_EQ(Loose.log, "-rf\n-wf\n-rf\n");
  EXPECT_EQ(Loose.out, "BootTimeout: 0x5 -> 0x7\nChanged 1 setting; read back and verified.\n");
  EXPECT_EQ(Loose.err, "kelcfg-apply: " + Loose.path + ":2" + Refusal + ", skipped\n");
  EXPECT_EQ(Loose.status, 0);

  // Dropping the missing entry is how the order is mended.
  Order.Verified = "BootOrder = 0001 0000\n;Boot0001 = Network\n;Boot0000 = Disk\n";
  FakeRun Mend = ApplyWithFake(Order, "BootOrder = 0001 0000\n", {"--strict"});
  EXPECT_EQ(Mend.log, "-rf\n-wf\n-rf\n");
  EXPECT_EQ(Mend.out, "Changed 1 setting; read back and verified.\n");
  EXPECT_EQ(Mend.err, "");
}

// A write that failed is read back to tell what changed, unless KelCfg says
// it sent nothing; a change is claimed only where one is known.
TEST(ApplyFlow, AFailedWriteClaimsOnlyTheChangesItKnowsOf) {
  const std::string Lock = "Another KelCfg run (process 77) still holds /run/kelcfg.lock after 60 seconds; "
                           "nothing was sent to the firmware\n";
  struct Case {
    const char *Name;
    std::string WriteOutput;
    int WriteStatus;
    std::string Verified;
    int VerifyStatus;
    std::string Log, Error;
    bool Changed;
  } Cases[] = {
      {"lock held", Lock + kFailed, 75, "BootTimeout = 0x7;\n", 0, "-rf\n-wf\n",
       "KelCfg -wf failed with status 75:\n" + Lock + "\nKelCfg process Failed!", false},
      {"write failed, read back fails", "Set value failed\n" + std::string(kFailed), 21, "", 1, "-rf\n-wf\n-rf\n",
       "KelCfg -wf failed with status 21:\nthe read back failed too: what the write changed is not known\n"
       "Set value failed\n\nKelCfg process Failed!",
       false},
      {"write failed, read back shows the change", "Set value failed\n" + std::string(kFailed), 21,
       "BootTimeout = 0x7;\n", 0, "-rf\n-wf\n-rf\n",
       "changed before KelCfg failed: BootTimeout\nKelCfg -wf failed with status 21:\nSet value failed\n\n"
       "KelCfg process Failed!",
       true},
  };
  for (const Case &C : Cases) {
    Fake F;
    F.Current = "BootTimeout = 0x5;\n";
    F.WriteOutput = C.WriteOutput;
    F.WriteStatus = C.WriteStatus;
    F.Verified = C.Verified;
    F.VerifyStatus = C.VerifyStatus;
    FakeRun R = ApplyWithFake(F, "BootTimeout = 7;\n", {"--json"});
    EXPECT_EQ(R.log, C.Log) << C.Name;
    EXPECT_EQ(R.status, 1) << C.Name;
    json Out = json::parse(R.out);
    EXPECT_EQ(Out["changed"], C.Changed) << C.Name;
    EXPECT_EQ(Out["error"], C.Error) << C.Name;
  }
}

// The private directory renamed and its name made a link to another
// directory, by someone who may rename entries in TMPDIR, after the first
// run: every later file is still the directory's own, and none reaches the
// link's target.
TEST(ApplyFlow, ThePrivateDirectoryIsNeverReachedByItsNameAgain) {
  Fake F;
  F.Body =
      "case \"$1 $2\" in\n"
      "'-rf '*/read.cfg)\n"
      "  d=$(readlink \"$(dirname \"$2\")\"); mv \"$d\" \"$d.moved\"\n"
      "  mkdir \"$TMPDIR/victim\"; ln -s \"$TMPDIR/victim\" \"$d\"\n"
      "  echo 'BootTimeout = 0x5;' >\"$4\"; echo GetVariableValueGroup success ;;\n"
      "'-rf '*) ls -A \"$TMPDIR/victim\"; echo 'BootTimeout = 0x7;' >\"$4\"; echo GetVariableValueGroup success ;;\n"
      "-wf*) ls -A \"$TMPDIR/victim\"; cat \"$2\"; echo Set value Success ;;\n"
      "esac\n";
  FakeRun R = ApplyWithFake(F, "BootTimeout = 7;\n", {"--json"});
  EXPECT_EQ(R.status, 0) << R.err;
  EXPECT_EQ(R.log, "-rf\n-wf\n-rf\n");
  json Out = json::parse(R.out);
  EXPECT_EQ(Out["changed"], true);
  EXPECT_EQ(Out["kelcfg"][1]["output"], "BootTimeout = 0x7;\nSet value Success\n");
  EXPECT_EQ(Out["kelcfg"][2]["output"], "GetVariableValueGroup success\n");
}

// A KelCfg that never ends is ended at the time limit: SIGTERM, and SIGKILL
// when that is ignored.
TEST(ApplyFlow, AKelCfgPastTheTimeLimitIsEnded) {
  struct Case {
    const char *Body;
    int Status;
  } Cases[] = {
      {"exec sleep 100\n", 128 + SIGTERM},
      {"trap '' TERM\nwhile :; do :; done\n", 128 + SIGKILL},
  };
  for (const Case &C : Cases) {
    Fake F;
    F.Body = C.Body;
    FakeRun R = ApplyWithFake(F, "BootTimeout = 7;\n", {"--json", "--timeout", "1"});
    EXPECT_EQ(R.status, 1) << C.Body;
    EXPECT_EQ(R.log, "-rf\n") << C.Body;
    json Out = json::parse(R.out);
    EXPECT_EQ(Out["changed"], false) << C.Body;
    EXPECT_EQ(Out["error"], "KelCfg -rf did not end within 1 second; kelcfg-apply ended it") << C.Body;
    EXPECT_EQ(Out["kelcfg"][0]["status"], C.Status) << C.Body;
    EXPECT_TRUE(R.clean) << C.Body;
  }
}

// A signal that ends kelcfg-apply removes its private directory first.
TEST(ApplyFlow, ASignalRemovesThePrivateDirectory) {
  for (int Signal : {SIGTERM, SIGINT, SIGHUP}) {
    Fake F;
    F.Body = "kill -" + std::to_string(Signal) + " $PPID\nexit 3\n";
    FakeRun R = ApplyWithFake(F, "BootTimeout = 7;\n");
    EXPECT_EQ(R.status, 128 + Signal) << Signal;
    EXPECT_EQ(R.log, "-rf\n") << Signal;
    EXPECT_TRUE(R.clean) << Signal;
  }
}

// Where KelCfg finds no tool table, one more line says how to try the file.
TEST(ApplyFlow, AMachineWithoutTheServiceGetsTheWayToTryTheFile) {
  json State = TestMachine::FromProfile("minimal").State();
  State["firmware"]["toolTable"] = false;
  TestMachine M = TestMachine::FromJson(State);
  std::string Desired = M.File("desired.cfg");
  WriteFile(Desired, "BootTimeout = 7;\n");
  CliResult R = KelsimExec(M, {KELCFG_APPLY_PATH, "--kelcfg", KelCfgHardwarePath(), "--check", Desired});
  EXPECT_EQ(R.out, "");
  EXPECT_EQ(R.err, "kelcfg-apply: KelCfg -rf failed with status 14:\nNot Found Smbios Keltool table\n" +
                       std::string(kFailed) +
                       "kelcfg-apply: this machine has no firmware service for KelCfg; try the file on an emulated "
                       "machine: kelsim exec --machine MACHINE.json -- kelcfg-apply --kelcfg " +
                       KelCfgHardwarePath() + " --check " + Desired + "\n");
  EXPECT_EQ(R.status, 1);
}

} // namespace
