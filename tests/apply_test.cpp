// SPDX-License-Identifier: MIT
// kelcfg-apply on emulated machines: the shipped kelcfg-apply runs the
// shipped KelCfg under `kelsim exec`, which traces every KelCfg it starts.
#include <string.h>
#include <sys/stat.h>

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "cli_harness.h"

using namespace kelcfg_test;
using nlohmann::json;

namespace {

// The tests run the real kelcfg-apply binary and compare its standard output, standard error, exit
// status, request trace and the machine state it leaves. Apply() writes the desired-state text
// into the machine's directory, builds the command line and runs it on that machine; Writes()
// reduces the trace to the requests that change firmware, while Item() and Variable() pick stored
// values out of TestMachine::State(). A machine keeps its state between runs, so within a test the
// order of the Apply() calls matters. The tests share only constant tables: kEveryKind goes with
// kEveryKindDiff, and both are tied to the values that the demo machine starts with. Usage,
// version and fake-KelCfg runs start the binary directly, since they need no firmware.
struct ApplyResult : CliResult {
  std::string path; // the desired-state file, as the messages name it
};

// kelcfg-apply with Options and a desired-state file holding Cfg, under
// `kelsim exec` on M. Env, if given, are NAME=VALUE settings for it.
ApplyResult Apply(const TestMachine &M, const std::string &Cfg, const std::vector<std::string> &Options = {},
                  const std::vector<std::string> &Env = {}) {
  ApplyResult R;
  R.path = M.File("desired.cfg");
  // The file name is fixed, so calls on one machine share one path and a later call replaces the
  // text of an earlier one. The path in an older result still matches the messages of a newer run,
  // which the test of file errors uses.
  WriteFile(R.path, Cfg);
  std::vector<std::string> Program;
  // env has to come first: it applies the settings and then starts the rest of Program, so they
  // reach kelcfg-apply itself. Without settings kelcfg-apply is the first word.
  if (!Env.empty()) {
    Program.push_back("/usr/bin/env");
    Program.insert(Program.end(), Env.begin(), Env.end());
  }
  // The KelCfg to run is named explicitly, because without --kelcfg the tool takes the one beside
  // its own binary (see the version test).
  Program.insert(Program.end(), {KELCFG_APPLY_PATH, "--kelcfg", KelCfgHardwarePath()});
  Program.insert(Program.end(), Options.begin(), Options.end());
  Program.push_back(R.path);
  // Only the CliResult part is assigned, so the path set above stays.
  static_cast<CliResult &>(R) = KelsimExec(M, Program);
  return R;
}

// The requests that change the firmware: set one (49), set many (51) and
// SetVariable (72), as "sub:variable", "sub:records" or, for a request a
// fault refused, "sub:rc".
std::vector<std::string> Writes(const std::vector<json> &Trace) {
  std::vector<std::string> Out;
  for (const json &E : Trace) {
    // A trace entry without "sub" counts as 0 and is skipped with the reads.
    int Sub = E.value("sub", 0);
    if (Sub != 49 && Sub != 51 && Sub != 72) continue;
    // The result code is looked at first, so a refused request shows its code whatever its kind. A
    // SetVariable of BootOrder that succeeds gives "72:BootOrder", a set-many of five records
    // "51:5 records", and a refused one "51:rc 0x8000000000000007". An entry with neither a
    // variable nor a record count falls through to its item name.
    std::string What = E["rc"] != "0x0"        ? "rc " + E["rc"].get<std::string>()
                       : Sub == 72             ? E["variable"].get<std::string>()
                       : E.contains("records") ? std::to_string(E["records"].get<int>()) + " records"
                                               : E["name"].get<std::string>();
    Out.push_back(std::to_string(Sub) + ":" + What);
  }
  return Out;
}

// The demo machine with a boot order of visible options only, so that the
// boot order a write leaves does not depend on what KelCfg does with
// hidden ones.
TestMachine Demo(const json &Extra = json::object()) {
  TestMachine Made = TestMachine::FromProfile("demo");
  // State is a copy; editing it does not touch Made, so a new machine is built from it at the end.
  json State = Made.State();
  for (json &V : State["variables"])
    if (V["name"] == "BootOrder") V["uint16"] = {0, 1, 2, 3, 4};
  // update() replaces whole top-level keys. An Extra of {"faults": [...]} leaves the variables
  // alone, but one with "variables" would also replace the boot order set above.
  State.update(Extra);
  return TestMachine::FromJson(State);
}

// Gives JSON null for a name that is not there, so a comparison with an expected value fails as a
// normal test failure. State must have "items", since the const operator[] of nlohmann::json
// requires the key to exist.
json Item(const json &State, const std::string &Name) {
  for (const json &I : State["items"])
    if (I["name"] == Name) return I["value"];
  return nullptr;
}

// Returns the value in whichever of the three forms the state stores it: an array of numbers for
// the boot and group orders, a string for PlatformLang. A name that is absent, or stored in
// another form, gives null.
json Variable(const json &State, const std::string &Name) {
  for (const json &V : State["variables"]) {
    if (V["name"] != Name) continue;
    for (const char *Form : {"uint16", "uint8", "ascii"})
      if (V.contains(Form)) return V[Form];
  }
  return nullptr;
}

// Seven settings, of which five change on the demo machine. ProcessorTurboMode and
// LegacyBootGroupOrder already hold the values given, so they must stay out of the diff and the
// count. The lines also vary in form: text kept after ';', a BootOrder without a closing ';', and
// an option list behind the language.
const char kEveryKind[] = "; every kind of line\n"
                          "ProcessorHyperThreading = 0x00;( 0x0 0x1 ) kept text\n"
                          "ProcessorTurboMode = 1;\n"
                          "MemoryChannelInterleave = 3 2 1 0;\n"
                          "BootOrder = 0001 0000\n"
                          "UefiBootGroupOrder = ODD HDD USB_DISK USB_ODD PXE OTHERS;\n"
                          "LegacyBootGroupOrder = HDD ODD USB_DISK USB_ODD PXE OTHERS;\n"
                          "PlatformLang = fr-FR;(en-US;zh-CN;fr-FR)\n";

// The diff follows the order of the file, not the order of the writes. Items are shown in
// hexadecimal without padding, boot options as four digits, and groups by name. The BootOrder line
// holds for Demo() only; the unmodified profile has further entries that KelCfg keeps.
const char kEveryKindDiff[] =
    "ProcessorHyperThreading: 0x1 -> 0x0\n"
    "MemoryChannelInterleave: 0x0 0x1 0x2 0x3 -> 0x3 0x2 0x1 0x0\n"
    "BootOrder: 0000 0001 0002 0003 0004 -> 0001 0000\n"
    "UefiBootGroupOrder: HDD ODD USB_DISK USB_ODD PXE OTHERS -> ODD HDD USB_DISK USB_ODD PXE OTHERS\n"
    "PlatformLang: en-US -> fr-FR\n";

TEST(Apply, ChangesTheMachineOnceAndThenFindsNothingToDo) {
  TestMachine M = Demo();
  // With --detailed-exitcode status 2 means that something changed and 0 that nothing did; without
  // it a successful change ends with 0 too.
  ApplyResult First = Apply(M, kEveryKind, {"--diff", "--detailed-exitcode"});
  EXPECT_EQ(First.out, std::string(kEveryKindDiff) + "Changed 5 settings; read back and verified.\n");
  EXPECT_EQ(First.err, "");
  EXPECT_EQ(First.status, 2);
  // One -wf: the special lines as its parse meets them, then one array of
  // the items' records (one plus the list's four).
  EXPECT_EQ(Writes(First.trace),
            (std::vector<std::string>{"72:BootOrder", "72:UefiBootGroupOrder", "72:PlatformLang", "51:5 records"}));
  json After = M.State();
  EXPECT_EQ(Item(After, "ProcessorHyperThreading"), 0);
  EXPECT_EQ(Item(After, "ProcessorTurboMode"), 1);
  EXPECT_EQ(Item(After, "MemoryChannelInterleave"), json({3, 2, 1, 0}));
  EXPECT_EQ(Variable(After, "BootOrder"), json({1, 0}));
  // Groups are stored as one byte each, numbered in the order HDD ODD USB_DISK USB_ODD PXE OTHERS
  // from 0, so "ODD HDD ..." becomes 1, 0, and so on. The legacy order below counts from 128
  // instead: HDD is 128 and ODD is 129.
  EXPECT_EQ(Variable(After, "UefiBootGroupOrder"), json({1, 0, 2, 3, 4, 5}));
  EXPECT_EQ(Variable(After, "LegacyBootGroupOrder"), json({128, 129, 130, 131, 132, 133}));
  EXPECT_EQ(Variable(After, "PlatformLang"), "fr-FR");

  ApplyResult Second = Apply(M, kEveryKind, {"--diff", "--detailed-exitcode"});
  EXPECT_EQ(Second.out, "No changes.\n");
  EXPECT_EQ(Second.err, "");
  EXPECT_EQ(Second.status, 0);
  EXPECT_EQ(Writes(Second.trace), std::vector<std::string>{});
  // Guards the check above: an empty list of writes proves something only if the run did reach the
  // firmware and read it.
  EXPECT_FALSE(Second.trace.empty());
  EXPECT_EQ(M.State(), After);
}

TEST(Apply, CheckReportsTheChangesAndWritesNothing) {
  TestMachine M = Demo();
  // The raw text of the state file is compared, so even a rewrite with equal values but other
  // formatting would show.
  std::string Before = ReadFile(M.path());
  struct Case {
    std::vector<std::string> Options;
    std::string Out;
    int Status;
  } Cases[] = {
      {{"--check", "--diff", "--detailed-exitcode"}, std::string(kEveryKindDiff) + "Would change 5 settings.\n", 2},
      {{"--check"}, "Would change 5 settings.\n", 0},
  };
  // Both cases use the same machine, which works only because neither writes: a change made by the
  // first would alter the count that the second expects.
  for (const Case &C : Cases) {
    ApplyResult R = Apply(M, kEveryKind, C.Options);
    EXPECT_EQ(R.out, C.Out) << C.Options.size();
    EXPECT_EQ(R.err, "");
    EXPECT_EQ(R.status, C.Status);
    EXPECT_EQ(Writes(R.trace), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(M.path()), Before);
  }
}

// The change records by name, without what only one program says of a
// change (kelcfg-apply the line of FILE, kelsim a note).
std::map<std::string, json> Records(const json &Changes) {
  // Keying by name makes the comparison independent of the order in which each program lists its
  // changes.
  std::map<std::string, json> Out;
  // Each record is copied, so the erasures below leave Changes as it was. Erasing a key that is
  // absent does nothing, which lets one function serve the records of both programs.
  for (json C : Changes) {
    C.erase("line");
    C.erase("note");
    Out[C["name"]] = C;
  }
  return Out;
}

// Whether `kelsim exec` offers the machine's variables as efivarfs, where
// kelcfg-apply finds the boot order entries KelCfg keeps unseen.
bool EfivarsServed(const TestMachine &M) {
  // The test command runs inside the emulated machine, so the answer is about what kelcfg-apply
  // would see there. Any non-zero status counts as not served.
  return KelsimExec(M, {"/usr/bin/test", "-e", "/sys/firmware/efi/efivars"}).status == 0;
}

// What --check says would change is what `kelsim try` sees a write of the
// same file change, in the same record: on the demo with its hidden and
// inactive boot options too, which KelCfg keeps after the named ones.
TEST(Apply, CheckReportsWhatKelsimTrySeesTheFileChange) {
  TestMachine Visible = Demo(), Whole = TestMachine::FromProfile("demo");
  for (const TestMachine *M : {&Visible, &Whole}) {
    std::string Before = ReadFile(M->path());
    // This has to run before kelsim try, because Apply() writes the file that Check.path then
    // hands to it.
    ApplyResult Check = Apply(*M, kEveryKind, {"--check", "--json"});
    ASSERT_EQ(Check.status, 0) << Check.err;
    ProcessResult Try = RunProcess(KelsimArgv("try", *M, {"--json", "--", "-wf", Check.path}));
    ASSERT_EQ(Try.status, 0) << Try.err;
    json Checked = json::parse(Check.out), Tried = json::parse(Try.out);
    EXPECT_EQ(Checked["changed"], true);
    std::map<std::string, json> Expected = Records(Tried["changes"]);
    if (!EfivarsServed(*M)) {
      // Without efivarfs kelcfg-apply knows only the entries KelCfg prints.
      for (const char *Side : {"before", "after"}) {
        // Drops the kept entries from both sides of the expected record. On the whole demo
        // "before" shrinks from 0000 to 0006 down to 0000 to 0004, and "after" from 0001 0000 0005
        // 0006 to 0001 0000. On the visible machine nothing is kept, so nothing is dropped.
        json Shown = json::array();
        for (const json &E : Expected["BootOrder"][Side])
          if (!E["kept"]) Shown.push_back(E);
        Expected["BootOrder"][Side] = Shown;
      }
    }
    EXPECT_EQ(Records(Checked["changes"]), Expected);
    // Two empty maps would compare equal above; the count makes sure that there were changes to
    // compare.
    EXPECT_EQ(Expected.size(), 5u);
    EXPECT_EQ(ReadFile(M->path()), Before);
  }
}

// A boot order's diff shows the entries KelCfg keeps unseen, where
// efivarfs tells them.
TEST(Apply, DiffOfABootOrderShowsTheKeptEntries) {
  TestMachine M = TestMachine::FromProfile("demo");
  ApplyResult R = Apply(M, "BootOrder = 0001 0000;\n", {"--check", "--diff"});
  EXPECT_EQ(R.out, EfivarsServed(M) ? "BootOrder: 0000 0001 0002 0003 0004 0005(kept) 0006(kept) -> "
                                      "0001 0000 0005(kept) 0006(kept)\nWould change 1 setting.\n"
                                    : "BootOrder: 0000 0001 0002 0003 0004 -> 0001 0000\nWould change 1 setting.\n");
  EXPECT_EQ(R.err, "");
  EXPECT_EQ(R.status, 0);
  // The run before this one only checked, so the machine still has its full order and this write
  // starts from it.
  ApplyResult Done = Apply(M, "BootOrder = 0001 0000;\n", {"--diff"});
  EXPECT_EQ(Done.status, 0) << Done.err;
  json Order = Variable(M.State(), "BootOrder");
  // The named options come first and the kept 5 and 6 follow. The visible options 2, 3 and 4 that
  // the line does not name are dropped.
  EXPECT_EQ(Order, json({1, 0, 5, 6}));
}

// Numbers compare as numbers, ordered lists by element, whatever the
// notation; CR LF line ends read like LF.
TEST(Apply, EqualValuesInAnyNotationAreNoChange) {
  TestMachine M = Demo();
  std::string Before = ReadFile(M.path());
  // Each text spells a value that the demo machine already holds. A leading 0 is octal for items,
  // so 01 is 1 and 02 is 2, while boot option numbers are hexadecimal with or without 0x.
  // 18446744073709547520 is 0xFFFFFFFFFFFFF000, which does not fit a signed 64-bit number. No case
  // may write, or the cases after it would start from another state.
  for (const char *Cfg :
       {"ProcessorHyperThreading = 1;\n", "ProcessorHyperThreading = 0x1;\n", "ProcessorHyperThreading = 0x01;\n",
        "ProcessorHyperThreading = 01;\n", "ProcessorHyperThreading = 0X1 ;\n", "ProcessorHyperThreading = 1\r\n",
        "MemoryChannelInterleave = 0 0x1 02 3;\n", "PcieMmioHighLimit = 18446744073709547520;\n",
        "BootOrder = 0x0000 0001 02 0003 004;\r\n"}) {
    ApplyResult R = Apply(M, Cfg, {"--diff", "--detailed-exitcode"});
    EXPECT_EQ(R.out, "No changes.\n") << Cfg;
    EXPECT_EQ(R.err, "") << Cfg;
    EXPECT_EQ(R.status, 0) << Cfg;
    EXPECT_EQ(Writes(R.trace), std::vector<std::string>{}) << Cfg;
  }
  EXPECT_EQ(ReadFile(M.path()), Before);
}

// A line the firmware lacks the name of, or whose value KelCfg would
// refuse, with what kelcfg-apply says of it.
struct ProblemCase {
  // Line has no line end, and Message leaves out the program name, path and line number that
  // ProblemMessages() adds. The strict test picks rows 0, 1 and 8 by index, so new rows belong at
  // the end. One row shows that group names are case-sensitive: its six names differ, yet "hdd" is
  // refused.
  const char *Line, *Message;
} const kProblems[] = {
    {"NoSuchItem = 1;", "NoSuchItem: not found"},
    {"ProcessorActiveCores = 0x41;", "ProcessorActiveCores: 0x41 refused (allowed: 0x0 ~ 0x40)"},
    {"ProcessorPackageCState = 5;", "ProcessorPackageCState: 0x5 refused (allowed: 0x0 0x1 0x2 0x3 0x7)"},
    {"SystemAssetTag = 0x43;",
     "SystemAssetTag: 0x43 refused (allowed: none; KelCfg does not write items of this kind)"},
    {"MemoryChannelInterleave = 1 1 2 3;",
     "MemoryChannelInterleave: 0x1 0x1 0x2 0x3 refused (allowed: 4 different elements of 0x0 0x1 0x2 0x3)"},
    {"PxeBootPortOrder = 0x301 0x101;",
     "PxeBootPortOrder: 0x301 0x101 refused (allowed: 3 different elements of 0x101 0x102 0x301)"},
    {"LegacyBootGroupOrder = HDD ODD PXE USB_DISK USB_ODD hdd;",
     "LegacyBootGroupOrder: HDD ODD PXE USB_DISK USB_ODD hdd refused "
     "(allowed: 6 different names of HDD ODD USB_DISK USB_ODD PXE OTHERS)"},
    {"UefiBootGroupOrder = HDD HDD ODD USB_DISK USB_ODD PXE;",
     "UefiBootGroupOrder: HDD HDD ODD USB_DISK USB_ODD PXE refused "
     "(allowed: 6 different names of HDD ODD USB_DISK USB_ODD PXE OTHERS)"},
    {"PlatformLang = de-DE;", "PlatformLang: de-DE refused (allowed: en-US zh-CN fr-FR)"},
    // One past each end of ranges that do not start at 0, and of the widest
    // item's.
    {"MemoryCorrectableErrorThreshold = 0;", "MemoryCorrectableErrorThreshold: 0x0 refused (allowed: 0x1 ~ 0x7FFF)"},
    {"WatchdogTimeout = 0xE11;", "WatchdogTimeout: 0xE11 refused (allowed: 0x3C ~ 0xE10)"},
    {"PcieMmioHighLimit = 0xFFFFFFFFFFFFF001;",
     "PcieMmioHighLimit: 0xFFFFFFFFFFFFF001 refused (allowed: 0x1000000000 ~ 0xFFFFFFFFFFFFF000)"},
    {"MemoryPatrolScrubInterval = 0;", "MemoryPatrolScrubInterval: 0x0 refused (allowed: 0x1 ~ 0x18)"},
};

// The problem lines as the file's lines From on, and their messages.
std::string ProblemFile() {
  std::string Cfg;
  // One line per row, so that row i of the table is line From + i of the file, as
  // ProblemMessages() numbers them.
  for (const ProblemCase &C : kProblems) Cfg += std::string(C.Line) + "\n";
  return Cfg;
}

// From is the 1-based number of the first problem line: 1 when the problems open the file, 2 when
// one good line precedes them. With From 2, row 0 is reported as ":2:" and row 12, the last, as
// ":14:". Suffix is empty under --strict and ", skipped" without it.
std::string ProblemMessages(const std::string &Path, unsigned From, const char *Suffix) {
  std::string Err;
  for (const ProblemCase &C : kProblems)
    Err += "kelcfg-apply: " + Path + ":" + std::to_string(From++) + ": " + C.Message + Suffix + "\n";
  return Err;
}

TEST(Apply, StrictRefusesUnknownNamesAndRefusedValuesAndWritesNothing) {
  TestMachine M = Demo();
  std::string Before = ReadFile(M.path());
  // A valid line that would change the machine, whose timeout is 5. It shows that --strict holds
  // back the good lines too, not just the refused ones.
  const std::string Good = "BootTimeout = 10;\n";
  // One of each sort: an unknown name, a refused item value and a refused special line.
  for (const ProblemCase &C : {kProblems[0], kProblems[1], kProblems[8]}) {
    ApplyResult R = Apply(M, Good + C.Line + "\n", {"--strict"});
    EXPECT_EQ(R.out, "") << C.Line;
    EXPECT_EQ(R.err, "kelcfg-apply: " + R.path + ":2: " + C.Message + "\nkelcfg-apply: --strict: nothing written\n");
    EXPECT_EQ(R.status, 1) << C.Line;
    EXPECT_EQ(Writes(R.trace), std::vector<std::string>{}) << C.Line;
  }
  ApplyResult All = Apply(M, Good + ProblemFile(), {"--strict"});
  EXPECT_EQ(All.out, "");
  EXPECT_EQ(All.err, ProblemMessages(All.path, 2, "") + "kelcfg-apply: --strict: nothing written\n");
  EXPECT_EQ(All.status, 1);
  EXPECT_EQ(Writes(All.trace), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(M.path()), Before);
}

// Each end of a range is allowed: --strict takes the values that the rows
// of kProblems put one past them.
TEST(Apply, StrictTakesTheEndsOfEachRange) {
  TestMachine M = Demo();
  ApplyResult R = Apply(M,
                        "MemoryCorrectableErrorThreshold = 1;\nWatchdogTimeout = 0x3C;\n"
                        "PcieMmioHighLimit = 0x1000000000;\nProcessorActiveCores = 0x40;\n",
                        {"--strict"});
  EXPECT_EQ(R.err, "");
  EXPECT_EQ(R.out, "Changed 4 settings; read back and verified.\n");
  EXPECT_EQ(R.status, 0);
  json After = M.State();
  EXPECT_EQ(Item(After, "MemoryCorrectableErrorThreshold"), 1);
  EXPECT_EQ(Item(After, "WatchdogTimeout"), 60);
  EXPECT_EQ(Item(After, "PcieMmioHighLimit"), 0x1000000000);
  EXPECT_EQ(Item(After, "ProcessorActiveCores"), 0x40);
  // The upper ends go on the same machine, and the count of four depends on the run before:
  // PcieMmioHighLimit starts at 0xFFFFFFFFFFFFF000, so writing that value is a change only because
  // the first run lowered it.
  R = Apply(M,
            "MemoryCorrectableErrorThreshold = 0x7FFF;\nWatchdogTimeout = 0xE10;\n"
            "PcieMmioHighLimit = 0xFFFFFFFFFFFFF000;\nMemoryPatrolScrubInterval = 1;\n",
            {"--strict"});
  EXPECT_EQ(R.err, "");
  EXPECT_EQ(R.out, "Changed 4 settings; read back and verified.\n");
  EXPECT_EQ(R.status, 0);
  After = M.State();
  EXPECT_EQ(Item(After, "MemoryCorrectableErrorThreshold"), 0x7FFF);
  EXPECT_EQ(Item(After, "WatchdogTimeout"), 3600);
  // The state holds this value as text, whereas 0x1000000000 above came back as a number, so the
  // expected value has to be a string.
  EXPECT_EQ(Item(After, "PcieMmioHighLimit"), "0xFFFFFFFFFFFFF000");
  EXPECT_EQ(Item(After, "MemoryPatrolScrubInterval"), 1);
}

TEST(Apply, WithoutStrictProblemsAreReportedAndSkipped) {
  TestMachine M = Demo();
  json Before = M.State();
  ApplyResult R = Apply(M, ProblemFile() + "BootTimeout = 10;\n", {"--diff"});
  EXPECT_EQ(R.err, ProblemMessages(R.path, 1, ", skipped"));
  EXPECT_EQ(R.out, "BootTimeout: 0x5 -> 0xA\nChanged 1 setting; read back and verified.\n");
  EXPECT_EQ(R.status, 0);
  // One record and no SetVariable request: the refused boot group and language lines sent nothing
  // to the firmware either.
  EXPECT_EQ(Writes(R.trace), std::vector<std::string>{"51:1 records"});
  json After = M.State();
  EXPECT_EQ(Item(After, "BootTimeout"), 10);
  // Puts the one intended change back in the copied state. The comparison of whole states then
  // shows that no skipped line altered anything else.
  for (json &I : After["items"])
    if (I["name"] == "BootTimeout") I["value"] = 5;
  EXPECT_EQ(After, Before);
}

TEST(Apply, JsonReportsChangesProblemsAndKelCfgsOutput) {
  TestMachine M = Demo();
  ApplyResult R = Apply(M, "NoSuchItem = 1;\nProcessorActiveCores = 0x41;\nBootTimeout = 10;\nBootOrder = 0004;\n",
                        {"--json", "--diff", "--detailed-exitcode"});
  // Under --json the problems are reported in the document instead of on standard error, and
  // --diff adds no text that would spoil the parse.
  EXPECT_EQ(R.err, "");
  EXPECT_EQ(R.status, 2);
  // Both sides are parsed, so key order and white space do not matter, but the order inside arrays
  // does. The -wf output shows that the refused ProcessorActiveCores line is still handed to
  // KelCfg, which refuses it itself, while the unknown name is asked for in the first read and no
  // longer appears after it.
  EXPECT_EQ(json::parse(R.out), json::parse(R"J({
    "changed": true, "check": false, "error": null,
    "changes": [{"kind": "item", "name": "BootTimeout", "line": 3, "before": 5, "after": 10},
                {"kind": "variable", "name": "BootOrder", "line": 4,
                 "before": [{"number": "0000", "description": "UEFI OS (NVMe SSD, M.2 Slot 1)", "kept": false},
                            {"number": "0001", "description": "UEFI PXE IPv4: Onboard LAN Port 1", "kept": false},
                            {"number": "0002", "description": "UEFI USB: USB Flash Drive", "kept": false},
                            {"number": "0003", "description": "UEFI SATA: Optical Drive", "kept": false},
                            {"number": "0004", "description": "UEFI Shell", "kept": false}],
                 "after": [{"number": "0004", "description": "UEFI Shell", "kept": false}]}],
    "unknown": [{"name": "NoSuchItem", "line": 1}],
    "refused": [{"name": "ProcessorActiveCores", "line": 2, "value": "0x41", "allowed": "0x0 ~ 0x40"}],
    "kelcfg": [
      {"args": ["-rf", "read.cfg", "-o", "current.cfg"], "status": 0,
       "output": "NoSuchItem not found\nGetVariableValueGroup success\n"},
      {"args": ["-wf", "write.cfg"], "status": 0,
       "output": "Set ProcessorActiveCores = 0x41 failed;The value should be optional:( 0x0 ~ 0x40 ) Active Cores per Socket (0 = all)\nSet value Success\n"},
      {"args": ["-rf", "verify.cfg", "-o", "verified.cfg"], "status": 0,
       "output": "GetVariableValueGroup success\n"}]})J"));
  // BootOrder is the last line of the file but is written first, because special lines are sent
  // while KelCfg parses and the items follow in one array.
  EXPECT_EQ(Writes(R.trace), (std::vector<std::string>{"72:BootOrder", "51:1 records"}));
}

TEST(Apply, AFailedWriteEndsWithStatusOneAndKelCfgsMessage) {
  const std::string Failed = kFailureLine;
  // Machine is merged into the demo state by Demo(), as a fault to inject or a locked flash. In
  // the second case the boot order is already written when the array request fails; it is not
  // rolled back, so the message has to name it. The locked flash and the refused read end before
  // any write request.
  struct Case {
    const char *Name;
    json Machine;
    std::string Cfg, Err;
    std::vector<std::string> Writes;
  } Cases[] = {
      {"set-many refused",
       {{"faults", {{{"sub", 51}, {"rc", "0x8000000000000007"}}}}},
       "ProcessorHyperThreading = 0;\n",
       "kelcfg-apply: KelCfg -wf failed with status 21:\nSet value failed\n" + Failed,
       {"51:rc 0x8000000000000007"}},
      {"set-many refused after the boot order was written",
       {{"faults", {{{"sub", 51}, {"rc", "0x8000000000000007"}}}}},
       "ProcessorHyperThreading = 0;\nBootOrder = 0001 0000;\n",
       "kelcfg-apply: changed before KelCfg failed: BootOrder\n"
       "kelcfg-apply: KelCfg -wf failed with status 21:\nSet value failed\n" +
           Failed,
       {"72:BootOrder", "51:rc 0x8000000000000007"}},
      {"flash locked",
       {{"flash", {{"locked", true}}}},
       "ProcessorHyperThreading = 0;\n",
       "kelcfg-apply: KelCfg -wf failed with status 21:\nFlash is locked, please unlock first\n" + Failed,
       {}},
      {"batch read refused",
       {{"faults", {{{"sub", 52}, {"rc", "0x8000000000000007"}}}}},
       "ProcessorHyperThreading = 0;\n",
       "kelcfg-apply: KelCfg -rf failed with status 7:\nGet setup variable value failed\nGet value failed\n"
       "GetVariableValueGroup failed\n" +
           Failed,
       {}},
  };
  for (const Case &C : Cases) {
    // A new machine for each case, so that one case's fault or partial write does not reach the
    // next.
    TestMachine M = Demo(C.Machine);
    json Before = M.State();
    ApplyResult R = Apply(M, C.Cfg);
    EXPECT_EQ(R.out, "") << C.Name;
    EXPECT_EQ(R.err, C.Err) << C.Name;
    EXPECT_EQ(R.status, 1) << C.Name;
    EXPECT_EQ(Writes(R.trace), C.Writes) << C.Name;
    // This item must be unchanged in all the cases. BootOrder is not compared, since the second
    // case does change it.
    EXPECT_EQ(Item(M.State(), "ProcessorHyperThreading"), Item(Before, "ProcessorHyperThreading")) << C.Name;
  }
}

// A byte list takes 0x103 as option 3 (KelCfg checks the low-order byte)
// and the firmware stores 3: what was asked is never what it holds.
TEST(Apply, AValueTheFirmwareDoesNotHoldAfterTheWriteIsAFailure) {
  TestMachine M = Demo();
  ApplyResult R = Apply(M, "MemoryChannelInterleave = 0x103 2 1 0;\n", {"--json"});
  json Out = json::parse(R.out);
  // A change is reported along with the error: the write succeeded and the list did move from 0 1
  // 2 3 to 3 2 1 0, though not to what was asked.
  EXPECT_EQ(Out["changed"], true);
  EXPECT_EQ(Out["error"], "the firmware does not hold what KelCfg -wf was given:\n"
                          "MemoryChannelInterleave: asked 0x103 0x2 0x1 0x0, read back 0x3 0x2 0x1 0x0\n"
                          "KelCfg -wf printed:\nSet value Success");
  EXPECT_EQ(R.err, "");
  EXPECT_EQ(R.status, 1);
  EXPECT_EQ(Writes(R.trace), std::vector<std::string>{"51:4 records"});
  EXPECT_EQ(Item(M.State(), "MemoryChannelInterleave"), json({3, 2, 1, 0}));
}

TEST(Apply, AFileWithErrorsIsRefusedWholeWithTheirLineNumbers) {
  TestMachine M = Demo();
  std::string Before = ReadFile(M.path());
  ApplyResult R = Apply(M, "ProcessorHyperThreading = 0;\n"
                           "  BootTimeout = 2;\n"
                           "BootTimeout=2;\n"
                           "BootTimeout  = 2;\n"
                           "BootTimeout = 0x1G;\n"
                           "BootTimeout = 08;\n"
                           "BootTimeout = -1;\n"
                           "BootTimeout = 18446744073709551616;\n"
                           "BootTimeout = ;\n"
                           "BootOrder = 1 0002;\n"
                           "BootOrder = 10000;\n"
                           "PlatformLang = en US;\n"
                           "ProcessorHyperThreading = 1;\n"
                           "\n"
                           ";BootTimeout = 0x1G;\n"
                           "BootTimeout = 5;");
  const std::string P = R.path;
  const char *Number = "is not a number (0x hexadecimal, a leading 0 octal, else decimal)";
  const char *Boot = "is not a boot option number (hexadecimal, two digits or more, up to FFFF, such as 0001)";
  EXPECT_EQ(R.err, "kelcfg-apply: " + P + ":2: the line starts with white space; the name must start it\n" +
                       "kelcfg-apply: " + P + ":3: expected 'Name = Value', with one blank on each side of '='\n" +
                       "kelcfg-apply: " + P + ":4: expected 'Name = Value', with one blank on each side of '='\n" +
                       "kelcfg-apply: " + P + ":5: '0x1G' " + Number + "\n" + "kelcfg-apply: " + P + ":6: '08' " +
                       Number + "\n" + "kelcfg-apply: " + P + ":7: '-1' " + Number + "\n" + "kelcfg-apply: " + P +
                       ":8: '18446744073709551616' " + Number + "\n" + "kelcfg-apply: " + P +
                       ":9: BootTimeout has no value\n" + "kelcfg-apply: " + P + ":10: '1' " + Boot + "\n" +
                       "kelcfg-apply: " + P + ":11: '10000' " + Boot + "\n" + "kelcfg-apply: " + P +
                       ":12: PlatformLang takes one language code\n" + "kelcfg-apply: " + P +
                       ":13: ProcessorHyperThreading is already set on line 1\n" + "kelcfg-apply: " + P +
                       ":16: the last line has no line end (KelCfg ignores such a line)\n");
  EXPECT_EQ(R.out, "");
  EXPECT_EQ(R.status, 1);
  // The whole file is checked before KelCfg is started, so not even a read may have reached the
  // firmware.
  EXPECT_TRUE(R.trace.empty());

  // Known only once the batch read has told the item's kind.
  ApplyResult List = Apply(M, "BootTimeout = 7;\nProcessorHyperThreading = 1 0;\n");
  EXPECT_EQ(List.err, "kelcfg-apply: " + P + ":2: ProcessorHyperThreading takes one value, not a list\n");
  EXPECT_EQ(List.status, 1);
  EXPECT_EQ(Writes(List.trace), std::vector<std::string>{});
  // Unlike the errors above, this one comes after the batch read, so there is a trace, but it
  // holds no write.
  EXPECT_FALSE(List.trace.empty());
  EXPECT_EQ(ReadFile(M.path()), Before);
}

// The files handed to KelCfg live in a directory of mode 0700 under
// TMPDIR, gone when kelcfg-apply ends, whether it succeeded or failed.
TEST(Apply, KelCfgsFilesAreInAPrivateDirectoryRemovedAtExit) {
  TestMachine M = Demo();
  std::string Tmp = M.File("tmp");
  // The directory must exist beforehand, as TMPDIR points to it below; it also starts empty, so
  // anything left behind shows.
  ASSERT_EQ(mkdir(Tmp.c_str(), 0755), 0);
  std::string Fake = M.File("fake-kelcfg");
  // KelCfg is handed the directory through a descriptor it inherits.
  WriteFile(Fake, "#!/bin/sh\nd=$(dirname \"$2\"); stat -L -c %a \"$d\"; readlink \"$d\"; ls \"$d\"; exit 3\n");
  // The script is started as a program, which needs the execute permission.
  chmod(Fake.c_str(), 0755);
  std::string Desired = M.File("desired.cfg");
  WriteFile(Desired, "BootTimeout = 7;\n");
  // No emulated machine is needed, since the script stands in for KelCfg. It prints the
  // directory's mode, its real path and its entries, then exits with 3; kelcfg-apply repeats that
  // output in its failure message, which is how the test sees inside a directory that is gone
  // afterwards.
  ProcessResult R = RunProcess({"/usr/bin/env", "TMPDIR=" + Tmp, KELCFG_APPLY_PATH, "--kelcfg", Fake, Desired});
  EXPECT_EQ(R.status, 1);
  const std::string Head = "kelcfg-apply: KelCfg -rf failed with status 3:\n700\n" + Tmp + "/kelcfg-apply.";
  EXPECT_EQ(R.err.substr(0, Head.size()), Head);
  // Skips the six characters at the end of the directory name that differ from run to run. At this
  // point the directory holds read.cfg alone.
  EXPECT_EQ(R.err.substr(Head.size() + 6), "\nread.cfg\n");
  EXPECT_EQ(DirectoryEntries(Tmp), std::set<std::string>{});

  ApplyResult Done = Apply(M, "BootTimeout = 7;\n", {}, {"TMPDIR=" + Tmp});
  EXPECT_EQ(Done.out, "Changed 1 setting; read back and verified.\n");
  EXPECT_EQ(Done.status, 0);
  EXPECT_EQ(DirectoryEntries(Tmp), std::set<std::string>{});
}

TEST(Apply, UsageErrorsAndAKelCfgThatCannotRun) {
  const std::string Usage =
      "usage: kelcfg-apply [--check] [--diff] [--json] [--strict] [--detailed-exitcode] [--kelcfg PATH] "
      "[--timeout SECONDS] FILE\n"
      "       kelcfg-apply --show [--json] [--kelcfg PATH] [--timeout SECONDS] [FILE]\n";
  TestMachine M = Demo();
  std::string Desired = M.File("desired.cfg");
  WriteFile(Desired, "BootTimeout = 7;\n");
  // Usage errors repeat the usage text; a file that cannot be read or a KelCfg that cannot be
  // started gives one line without it. Long options may take their value as the next word or after
  // '=', but may not be shortened, and after "--" a word such as --check is a file name.
  struct Case {
    std::vector<std::string> Args;
    std::string Err;
  } Cases[] = {
      {{}, "kelcfg-apply: FILE is missing\n" + Usage},
      {{"--force", Desired}, "kelcfg-apply: unknown or incomplete option '--force'\n" + Usage},
      {{Desired, Desired}, "kelcfg-apply: one FILE only\n" + Usage},
      {{Desired, "--kelcfg"}, "kelcfg-apply: unknown or incomplete option '--kelcfg'\n" + Usage},
      {{"--che", Desired}, "kelcfg-apply: unknown or incomplete option '--che'\n" + Usage},
      {{"-x", Desired}, "kelcfg-apply: unknown or incomplete option '-x'\n" + Usage},
      {{"--timeout", "0", Desired}, "kelcfg-apply: --timeout takes whole seconds from 1 to 86400, not '0'\n" + Usage},
      {{"--timeout=86401", Desired},
       "kelcfg-apply: --timeout takes whole seconds from 1 to 86400, not '86401'\n" + Usage},
      {{"--timeout", "1.5", Desired},
       "kelcfg-apply: --timeout takes whole seconds from 1 to 86400, not '1.5'\n" + Usage},
      {{"--", "--check"}, "kelcfg-apply: cannot read --check: No such file or directory\n"},
      {{"--kelcfg=/nonexistent/KelCfg", Desired},
       "kelcfg-apply: cannot run /nonexistent/KelCfg: No such file or directory\n"},
      {{"--kelcfg", KelCfgHardwarePath(), M.File("absent.cfg")},
       "kelcfg-apply: cannot read " + M.File("absent.cfg") + ": No such file or directory\n"},
  };
  for (const Case &C : Cases) {
    std::vector<std::string> Argv = {KELCFG_APPLY_PATH};
    Argv.insert(Argv.end(), C.Args.begin(), C.Args.end());
    ProcessResult R = RunProcess(Argv);
    EXPECT_EQ(R.out, "") << C.Err;
    EXPECT_EQ(R.err, C.Err);
    EXPECT_EQ(R.status, 1) << C.Err;
  }
}

// The version is the project's, as kelsim gives it; the KelCfg named is the
// one that would run.
TEST(Apply, VersionNamesTheKelCfgItRuns) {
  ProcessResult Kelsim = RunProcess({KelsimPath(), "--version"});
  // "kelsim " is 7 characters long, so the version starts at 7 and ends at the next blank. For
  // "kelsim 1.2.3 (x)" that blank is at 12, and 12 - 7 = 5 characters give "1.2.3". The assertion
  // after it checks that the output really has this shape.
  std::string Version = Kelsim.out.substr(7, Kelsim.out.find(' ', 7) - 7);
  ASSERT_EQ(Kelsim.out.rfind("kelsim " + Version + " (", 0), 0u) << Kelsim.out;
  // The default is the KelCfg in the same directory as kelcfg-apply: everything up to the last '/'
  // plus "/KelCfg".
  std::string Beside = std::string(KELCFG_APPLY_PATH).substr(0, std::string(KELCFG_APPLY_PATH).rfind('/')) + "/KelCfg";
  struct Case {
    std::vector<std::string> Args;
    std::string Runs;
  } Cases[] = {{{"--version"}, Beside}, {{"--kelcfg", "/opt/KelCfg", "--version"}, "/opt/KelCfg"}};
  // The test does not create /opt/KelCfg: --version has to name the program without running it.
  for (const Case &C : Cases) {
    std::vector<std::string> Argv = {KELCFG_APPLY_PATH};
    Argv.insert(Argv.end(), C.Args.begin(), C.Args.end());
    ProcessResult R = RunProcess(Argv);
    EXPECT_EQ(R.out, "kelcfg-apply " + Version + " (runs " + C.Runs + ")\n");
    EXPECT_EQ(R.err, "");
    EXPECT_EQ(R.status, 0);
  }
}

} // namespace
