// SPDX-License-Identifier: MIT
// kelsim boot: the firmware puts back the variables that a reset of all
// defaults deleted.
#include <gtest/gtest.h>

#include "cli_harness.h"

using namespace kelcfg_test;
using nlohmann::json;

namespace {

// Checks that `kelsim boot` adds missing boot and language variables, keeps valid ones, and
// updates those that a start changes. The helpers build the JSON of a small machine from its
// variables; a test writes it to a temporary machine, boots it and compares the stored variables
// as lines of text, order included. One test goes the long way instead: it changes a demo machine
// with KelCfg, resets it, boots it, and expects the same `kelsim show` output as from an untouched
// machine that was booted. Faulty command lines must leave the machine as it was.
ProcessResult Boot(const TestMachine &M, const std::vector<std::string> &Options = {}) {
  return RunProcess(KelsimArgv("boot", M, Options));
}

// Form is the JSON key that holds the data, such as "uint16" or "ascii", and decides how Data is
// written. Variables prints the same key back.
json Variable(const char *Name, const char *Guid, const char *Form, const json &Data) {
  return {{"name", Name}, {"guid", Guid}, {Form, Data}};
}

// Attribute bit 0 marks a UEFI load option as active, so this one can be started.
json BootOption(const char *Name, const char *Description) {
  return {{"name", Name}, {"loadOption", {{"attributes", 1}, {"description", Description}}}};
}

// With the active bit clear the option stays in the boot order, but boot must pass over it.
json InactiveOption(const char *Name, const char *Description) {
  return {{"name", Name}, {"loadOption", {{"attributes", 0}, {"description", Description}}}};
}

json MachineWith(const json &Variables) {
  return {{"format", 1},
          {"items", {{{"name", "Quiet"}, {"kind", "checkbox"}, {"options", {0, 1}}, {"default", 1}}}},
          {"variables", Variables}};
}

// Each variable of a machine file as "name form data".
std::vector<std::string> Variables(const json &State) {
  // The lines keep the order of the file, so a comparison also checks where boot put new
  // variables.
  std::vector<std::string> Out;
  for (const json &V : State["variables"]) {
    std::string Line = V["name"].get<std::string>();
    // dump keeps JSON notation: strings come out in quotes and arrays without blanks, as in
    // `BootOrder uint16 [0,2]`. A load option's description is added below as plain text, without
    // quotes.
    for (const char *Form : {"uint16", "uint8", "ascii", "hex"})
      if (V.contains(Form)) Line += std::string(" ") + Form + " " + V[Form].dump();
    if (V.contains("loadOption")) Line += " " + V["loadOption"]["description"].get<std::string>();
    Out.push_back(Line);
  }
  return Out;
}

TEST(KelsimBoot, DemoComesBackWholeAfterSetDefault) {
  TestMachine Fresh = TestMachine::FromProfile("demo");
  // A booted demo, which names the option it started.
  ASSERT_EQ(Boot(Fresh).status, 0);
  // A second machine from the same profile; Fresh stays the reference and is not written to again.
  TestMachine M = TestMachine::FromProfile("demo");
  CliResult W = M.Run({"-w", "ProcessorTurboMode:0", "BootTimeout:10", "BootDevicePriority:5", "4", "3", "2", "1",
                       "BootOrder:0003", "0000", "PlatformLang:fr-FR", "UefiBootGroupOrder:PXE", "HDD", "ODD",
                       "USB_DISK", "USB_ODD", "OTHERS"});
  ASSERT_EQ(W.status, 0) << W.out;
  // Proves that the write changed something shown; without it the equality at the end could hold
  // for a reset that did nothing.
  ASSERT_NE(M.Show().out, Fresh.Show().out);

  // The reset reports one refused item, yet it ends with the success text and status 0.
  CliResult R = M.Run({"-setdefault"});
  EXPECT_EQ(R.out, "Set SystemAssetTag = 0x42 failed;The value should be optional:( ) Asset Tag\nSet value Success\n");
  EXPECT_EQ(R.status, 0);
  // Until the machine boots, the reset boot variables stay deleted.
  std::string Shown = M.Show().out;
  EXPECT_NE(Shown.find("Boot order (BootOrder): not set\n"), std::string::npos) << Shown;
  EXPECT_NE(Shown, Fresh.Show().out);

  // The profile is the source of the boot options that the reset deleted.
  ProcessResult B = Boot(M, {"--profile", "demo"});
  EXPECT_EQ(B.out, "");
  EXPECT_EQ(B.err, "");
  EXPECT_EQ(B.status, 0);
  EXPECT_EQ(M.Show().out, Fresh.Show().out);
}

TEST(KelsimBoot, RulesThatNeedNoProfile) {
  // Before and After list the variables in store order; missing ones are expected at the end. In
  // the first case options 2 and 0 are stored in that order, but the new BootOrder is [0,2], by
  // number. BootCurrent holds the started option as two bytes, low byte first: option 2 gives
  // "0200". A missing or unoffered language becomes the first code of PlatformLangCodes, so
  // "fr-FR;en-US" gives "fr-FR". When no option can start, an old BootCurrent goes and no new one
  // is stored.
  const struct {
    const char *Name;
    json Before;
    std::vector<std::string> After;
  } Cases[] = {
      {"everything missing",
       {BootOption("Boot0002", "Shell"), BootOption("Boot0000", "Disk"),
        Variable("PlatformLangCodes", "global", "ascii", "en-US;fr-FR")},
       {"Boot0002 Shell", "Boot0000 Disk", "PlatformLangCodes ascii \"en-US;fr-FR\"", "BootOrder uint16 [0,2]",
        "UefiBootGroupOrder uint8 [0,1,2,3,4,5]", "LegacyBootGroupOrder uint8 [128,129,130,131,132,133]",
        "PlatformLang ascii \"en-US\"", "BootCurrent hex \"0000\""}},
      {"a language that is not offered",
       {Variable("PlatformLang", "global", "ascii", "en"),
        Variable("PlatformLangCodes", "global", "ascii", "fr-FR;en-US")},
       {"PlatformLang ascii \"fr-FR\"", "PlatformLangCodes ascii \"fr-FR;en-US\"",
        "UefiBootGroupOrder uint8 [0,1,2,3,4,5]", "LegacyBootGroupOrder uint8 [128,129,130,131,132,133]"}},
      {"nothing missing",
       {Variable("BootOrder", "global", "uint16", {1}), BootOption("Boot0001", "Net"),
        Variable("UefiBootGroupOrder", "kel", "uint8", {4, 0}),
        Variable("LegacyBootGroupOrder", "kel", "uint8", {133}), Variable("PlatformLang", "global", "ascii", "en-US"),
        Variable("PlatformLangCodes", "global", "ascii", "fr-FR;en-US")},
       {"BootOrder uint16 [1]", "Boot0001 Net", "UefiBootGroupOrder uint8 [4,0]", "LegacyBootGroupOrder uint8 [133]",
        "PlatformLang ascii \"en-US\"", "PlatformLangCodes ascii \"fr-FR;en-US\"", "BootCurrent hex \"0100\""}},
      // BootNext is taken once; an inactive option is passed over; an old
      // BootCurrent names what starts now.
      {"BootNext",
       {Variable("BootOrder", "global", "uint16", {1, 2}), BootOption("Boot0001", "Net"),
        BootOption("Boot0002", "Disk"), Variable("BootNext", "global", "uint16", {2}),
        Variable("BootCurrent", "global", "uint16", {1})},
       {"BootOrder uint16 [1,2]", "Boot0001 Net", "Boot0002 Disk", "UefiBootGroupOrder uint8 [0,1,2,3,4,5]",
        "LegacyBootGroupOrder uint8 [128,129,130,131,132,133]", "BootCurrent hex \"0200\""}},
      {"BootNext of no option, and an inactive first option",
       {Variable("BootOrder", "global", "uint16", {1, 2}), InactiveOption("Boot0001", "Net"),
        BootOption("Boot0002", "Disk"), Variable("BootNext", "global", "uint16", {7})},
       {"BootOrder uint16 [1,2]", "Boot0001 Net", "Boot0002 Disk", "UefiBootGroupOrder uint8 [0,1,2,3,4,5]",
        "LegacyBootGroupOrder uint8 [128,129,130,131,132,133]", "BootCurrent hex \"0200\""}},
      {"no active option",
       {Variable("BootOrder", "global", "uint16", {1}), InactiveOption("Boot0001", "Net"),
        Variable("BootCurrent", "global", "uint16", {1})},
       {"BootOrder uint16 [1]", "Boot0001 Net", "UefiBootGroupOrder uint8 [0,1,2,3,4,5]",
        "LegacyBootGroupOrder uint8 [128,129,130,131,132,133]"}},
      // No boot option gives no boot order, and no offered code no language.
      {"no boot option and no languages",
       json::array(),
       {"UefiBootGroupOrder uint8 [0,1,2,3,4,5]", "LegacyBootGroupOrder uint8 [128,129,130,131,132,133]"}},
  };
  for (const auto &C : Cases) {
    TestMachine M = TestMachine::FromJson(MachineWith(C.Before));
    // Each case gets its own machine, so no variable carries over to the next.
    ProcessResult B = Boot(M);
    // Joining both streams checks with one comparison that boot printed nothing on either.
    EXPECT_EQ(B.out + B.err, "") << C.Name;
    EXPECT_EQ(B.status, 0) << C.Name;
    EXPECT_EQ(Variables(M.State()), C.After) << C.Name;
  }
}

TEST(KelsimBoot, FoundOptionsJoinTheStoreInNumberOrder) {
  // Boot0001 is in the store and also in the profile under another description; the stored one
  // must win.
  TestMachine M = TestMachine::FromJson(
      MachineWith({BootOption("Boot0001", "Kept"), Variable("PlatformLangCodes", "global", "ascii", "en-US")}));
  std::string Profile = M.File("profile.json");
  kelcfg_test::WriteFile(Profile, MachineWith({BootOption("Boot0003", "Three"), BootOption("Boot0000", "Zero"),
                                               BootOption("Boot0001", "Other description")})
                                      .dump());
  ProcessResult B = Boot(M, {"--profile", Profile});
  EXPECT_EQ(B.out + B.err, "");
  EXPECT_EQ(B.status, 0);
  // The found options take their place by number around the kept one: 0 before it and 3 after it.
  // The new BootOrder then covers all three, and the first of them, option 0, is started.
  EXPECT_EQ(Variables(M.State()),
            std::vector<std::string>({"Boot0000 Zero", "Boot0001 Kept", "Boot0003 Three",
                                      "PlatformLangCodes ascii \"en-US\"", "BootOrder uint16 [0,1,3]",
                                      "UefiBootGroupOrder uint8 [0,1,2,3,4,5]",
                                      "LegacyBootGroupOrder uint8 [128,129,130,131,132,133]",
                                      "PlatformLang ascii \"en-US\"", "BootCurrent hex \"0000\""}));
}

TEST(KelsimBoot, CommandLineErrors) {
  // The array is made explicitly, since empty braces would give a JSON null.
  TestMachine M = TestMachine::FromJson(MachineWith(json::array()));
  // Parsed JSON is compared, so only a change of content counts, not one of layout.
  json Before = M.State();
  const struct {
    std::vector<std::string> Options;
    std::string Err;
  } Cases[] = {
      {{"--force"},
       "kelsim: boot: unknown or incomplete option '--force'; usage: kelsim boot [--machine MACHINE] "
       "[--profile NAME|FILE]\n"},
      {{"--profile"},
       "kelsim: boot: unknown or incomplete option '--profile'; usage: kelsim boot [--machine MACHINE] "
       "[--profile NAME|FILE]\n"},
      {{"--profile", M.File("none.json")},
       "kelsim: no built-in profile or profile file '" + M.File("none.json") +
           "' (built-in: demo, minimal, synthetic:N)\n"},
  };
  // An unknown option and one without its value share a message; a profile that cannot be found
  // has its own. The machine is checked after every case, so a failing command that wrote
  // something shows up at once.
  for (const auto &C : Cases) {
    ProcessResult B = Boot(M, C.Options);
    EXPECT_EQ(B.out, "");
    EXPECT_EQ(B.err, C.Err);
    EXPECT_EQ(B.status, 125);
    EXPECT_EQ(M.State(), Before);
  }
}

} // namespace
