// SPDX-License-Identifier: MIT
// kelcfg-apply --show under `kelsim exec`, and kelsim show --json: the same
// object for the same machine, one through KelCfg's output, one from the
// machine itself.
#include <gtest/gtest.h>

#include "cli_harness.h"

using namespace kelcfg_test;
using nlohmann::json;

namespace {

CliResult Show(const TestMachine &M, const std::vector<std::string> &Options) {
  std::vector<std::string> Program = {KELCFG_APPLY_PATH, "--kelcfg", KelCfgHardwarePath(), "--show"};
  Program.insert(Program.end(), Options.begin(), Options.end());
  return KelsimExec(M, Program);
}

json KelsimShow(const TestMachine &M) {
  ProcessResult R = RunProcess(KelsimArgv("show", M, {"--json"}));
  EXPECT_EQ(R.status, 0) << R.err;
  EXPECT_EQ(R.err, "");
  return json::parse(R.out);
}

// Whether `kelsim exec` offers the machine's variables as efivarfs, where
// kelcfg-apply finds the entries KelCfg does not print.
bool EfivarsServed(const TestMachine &M) {
  return KelsimExec(M, {"/usr/bin/test", "-e", "/sys/firmware/efi/efivars"}).status == 0;
}

// What kelcfg-apply can know of a boot order without efivarfs: the entries
// KelCfg prints.
json WithoutKept(json Order) {
  json Shown = json::array();
  for (const json &E : Order["entries"])
    if (!E["kept"]) Shown.push_back(E);
  return {{"entries", Shown}, {"kept_known", false}};
}

const json kMachine = json::parse(R"J({"format": 1,
  "items": [
    {"name": "Ht", "text": "Hyper-Threading", "kind": "oneof", "default": 1,
     "options": [{"value": 0, "text": "Off"}, {"value": 1, "text": "On, all cores"}]},
    {"name": "Quiet", "text": "Quiet Boot", "kind": "checkbox", "options": [0, 1], "default": 0},
    {"name": "Timeout", "text": "Timeout (s)", "kind": "numeric", "width": 2, "min": 1, "max": 600, "default": 5},
    {"name": "Order", "text": "Boot Order", "kind": "orderedlist", "width": 2,
     "options": [{"value": 1, "text": "Disk"}, {"value": 258, "text": "Net"}], "value": [258, 1]},
    {"name": "Tag", "text": "Asset Tag", "record": {"opcode": 28, "dataType": 1, "values": [66]}},
    {"name": "Limit", "text": "", "kind": "numeric", "width": 8, "min": 0, "max": "0xFFFFFFFFFFFFFFFF",
     "default": "0xFFFFFFFFFFFFF000"}],
  "variables": [
    {"name": "BootOrder", "guid": "global", "uint16": [2, 0, 1]},
    {"name": "Boot0000", "guid": "global", "loadOption": {"attributes": 1, "description": "UEFI Disk"}},
    {"name": "Boot0001", "guid": "global", "loadOption": {"attributes": 9, "description": "Enter Setup"}},
    {"name": "Boot0002", "guid": "global", "loadOption": {"attributes": 0, "description": "UEFI Net"}},
    {"name": "UefiBootGroupOrder", "guid": "kel", "uint8": [4, 0, 1, 2, 3, 5]},
    {"name": "PlatformLang", "guid": "global", "ascii": "fr-FR"},
    {"name": "PlatformLangCodes", "guid": "global", "ascii": "en-US;fr-FR"}]})J");

const json kState = json::parse(R"J({
  "settings": [
    {"name": "Ht", "kind": "oneof", "value": 1,
     "options": [{"value": 0, "text": "Off"}, {"value": 1, "text": "On, all cores"}], "text": "Hyper-Threading"},
    {"name": "Quiet", "kind": "checkbox", "value": 0,
     "options": [{"value": 0, "text": null}, {"value": 1, "text": null}], "text": "Quiet Boot"},
    {"name": "Timeout", "kind": "numeric", "value": 5, "min": 1, "max": 600, "text": "Timeout (s)"},
    {"name": "Order", "kind": "orderedlist", "value": [258, 1],
     "options": [{"value": 258, "text": "Net"}, {"value": 1, "text": "Disk"}], "text": "Boot Order"},
    {"name": "Tag", "kind": "other", "value": 66, "text": "Asset Tag"},
    {"name": "Limit", "kind": "numeric", "value": 18446744073709547520, "min": 0, "max": 18446744073709551615,
     "text": ""}],
  "unknown": [],
  "boot_order": {"entries": [{"number": "0002", "description": "UEFI Net", "kept": true},
                             {"number": "0000", "description": "UEFI Disk", "kept": false},
                             {"number": "0001", "description": "Enter Setup", "kept": true}],
                 "kept_known": true},
  "uefi_boot_group_order": ["PXE", "HDD", "ODD", "USB_DISK", "USB_ODD", "OTHERS"],
  "legacy_boot_group_order": null,
  "platform_lang": {"value": "fr-FR", "offered": ["en-US", "fr-FR"]},
  "error": null})J");

TEST(ApplyShow, TheStateAsJsonFromKelCfgAndFromTheMachine) {
  TestMachine M = TestMachine::FromJson(kMachine);
  std::string Before = ReadFile(M.path());
  EXPECT_EQ(KelsimShow(M), kState);
  CliResult R = Show(M, {"--json"});
  EXPECT_EQ(R.err, "");
  EXPECT_EQ(R.status, 0);
  json Expected = kState;
  if (!EfivarsServed(M)) Expected["boot_order"] = WithoutKept(kState["boot_order"]);
  EXPECT_EQ(json::parse(R.out), Expected);
  // Every key in the documented order, on one line.
  EXPECT_EQ(R.out.substr(0, 14), "{\"settings\":[{");
  EXPECT_EQ(R.out.find('\n'), R.out.size() - 1);
  // One KelCfg run, a dump, that changes nothing.
  EXPECT_EQ(Subs(R).size(), Subs(M.Run({"-dump"})).size());
  EXPECT_EQ(ReadFile(M.path()), Before);
}

// The whole demo machine reads the same both ways.
TEST(ApplyShow, KelCfgAndTheMachineAgreeOnTheDemo) {
  TestMachine M = TestMachine::FromProfile("demo");
  json FromMachine = KelsimShow(M);
  CliResult R = Show(M, {"--json"});
  ASSERT_EQ(R.status, 0) << R.err;
  json FromKelCfg = json::parse(R.out);
  EXPECT_EQ(FromKelCfg["settings"].size(), FromMachine["settings"].size());
  if (!EfivarsServed(M)) FromMachine["boot_order"] = WithoutKept(FromMachine["boot_order"]);
  EXPECT_EQ(FromKelCfg, FromMachine);
}

// What KelCfg shows its own way, the machine's object shows so too: equal
// neighbouring options once (the second's text skipped with it), group
// codes of the other family left out, an entry whose boot option is
// missing marked so, no item texts where the firmware has none, the offered codes
// without a language.
TEST(ApplyShow, KelCfgAndTheMachineAgreeOnOddFirmware) {
  TestMachine M = TestMachine::FromJson(json::parse(R"J({"format": 1,
    "items": [{"name": "Mode", "kind": "oneof", "default": 1, "text": "unseen",
               "options": [{"value": 0, "text": "A"}, {"value": 0, "text": "B"}, {"value": 1, "text": "C"}]}],
    "areas": {"texts": null},
    "variables": [
      {"name": "BootOrder", "guid": "global", "uint16": [0, 7]},
      {"name": "Boot0000", "guid": "global", "loadOption": {"attributes": 1, "description": "Disk"}},
      {"name": "UefiBootGroupOrder", "guid": "kel", "uint8": [1, 6, 130, 0]},
      {"name": "PlatformLangCodes", "guid": "global", "ascii": "en-US;fr-FR"}]})J"));
  CliResult R = Show(M, {"--json"});
  EXPECT_EQ(R.status, 0) << R.err;
  json State = json::parse(R.out);
  EXPECT_EQ(State, KelsimShow(M));
  EXPECT_EQ(State["settings"][0]["options"], json::parse(R"([{"value": 0, "text": "A"}, {"value": 1, "text": "C"}])"));
  EXPECT_EQ(State["settings"][0]["text"], nullptr);
  EXPECT_EQ(State["boot_order"], json::parse(R"({"entries": [{"number": "0000", "description": "Disk", "kept": false},
      {"number": "0007", "description": null, "kept": false, "missing": true}], "kept_known": true})"));
  EXPECT_EQ(State["uefi_boot_group_order"], json({"ODD", "HDD"}));
  EXPECT_EQ(State["platform_lang"], json::parse(R"({"value": null, "offered": ["en-US", "fr-FR"]})"));
  CliResult Text = Show(M, {});
  EXPECT_EQ(Text.err, "");
  EXPECT_EQ(Text.out, "Setting  Value  Kind          Allowed (Text)\n"
                      "Mode     0x1    one-of        0x0 A, 0x1 C\n"
                      "\n"
                      "Boot order: 0000 0007\n"
                      "  0000  Disk\n"
                      "  0007  (no such boot option)\n"
                      "UEFI boot group order: ODD HDD\n"
                      "Legacy boot group order: none\n"
                      "Language: (not set)\n"
                      "Languages offered: en-US fr-FR\n");
  EXPECT_EQ(Text.status, 0);
}

TEST(ApplyShow, WithAFileOnlyItsSettingsAndTheNamesTheFirmwareLacks) {
  TestMachine M = TestMachine::FromJson(kMachine);
  WriteFile(M.File("want.cfg"), "Timeout = 1;\nNope = 1;\nHt = 0;\nUefiBootGroupOrder = HDD;\n");
  CliResult R = Show(M, {"--json", M.File("want.cfg")});
  EXPECT_EQ(R.status, 0);
  EXPECT_EQ(json::parse(R.out), json({{"settings", {kState["settings"][0], kState["settings"][2]}},
                                      {"unknown", {{{"name", "Nope"}, {"line", 2}}}},
                                      {"uefi_boot_group_order", kState["uefi_boot_group_order"]},
                                      {"error", nullptr}}));
  CliResult Text = Show(M, {M.File("want.cfg")});
  EXPECT_EQ(Text.err, "kelcfg-apply: " + M.File("want.cfg") + ":2: Nope: not found\n");
  EXPECT_EQ(Text.out, "Setting  Value  Kind          Allowed (Text)\n"
                      "Ht       0x1    one-of        0x0 Off, 0x1 On, all cores (Hyper-Threading)\n"
                      "Timeout  0x5    numeric       0x1 ~ 0x258 (Timeout (s))\n"
                      "\n"
                      "UEFI boot group order: PXE HDD ODD USB_DISK USB_ODD OTHERS\n");
  EXPECT_EQ(Text.status, 0);
}

TEST(ApplyShow, ATableForAPerson) {
  TestMachine M = TestMachine::FromJson(kMachine);
  CliResult R = Show(M, {});
  bool Kept = EfivarsServed(M);
  EXPECT_EQ(R.out, "Setting  Value               Kind          Allowed (Text)\n"
                   "Ht       0x1                 one-of        0x0 Off, 0x1 On, all cores (Hyper-Threading)\n"
                   "Quiet    0x0                 checkbox      0x0, 0x1 (Quiet Boot)\n"
                   "Timeout  0x5                 numeric       0x1 ~ 0x258 (Timeout (s))\n"
                   "Order    0x102 0x1           ordered list  any order of 0x102 Net, 0x1 Disk (Boot Order)\n"
                   "Tag      0x42                other         not written by KelCfg (Asset Tag)\n"
                   "Limit    0xFFFFFFFFFFFFF000  numeric       0x0 ~ 0xFFFFFFFFFFFFFFFF\n"
                   "\n" +
                       std::string(Kept ? "Boot order: 0002 0000 0001\n"
                                          "  0002  UEFI Net  (hidden or inactive: kept)\n"
                                          "  0000  UEFI Disk\n"
                                          "  0001  Enter Setup  (hidden or inactive: kept)\n"
                                        : "Boot order: 0000\n"
                                          "  0000  UEFI Disk\n"
                                          "  (hidden and inactive entries not known: efivarfs could not be read)\n") +
                       "UEFI boot group order: PXE HDD ODD USB_DISK USB_ODD OTHERS\n"
                       "Legacy boot group order: none\n"
                       "Language: fr-FR\n"
                       "Languages offered: en-US fr-FR\n");
  EXPECT_EQ(R.err, "");
  EXPECT_EQ(R.status, 0);
}

// What a failed dump and a firmware without the variables look like.
TEST(ApplyShow, FailuresAndAbsentVariables) {
  json Faulty = kMachine;
  Faulty["faults"] = {{{"sub", 52}, {"rc", "0x8000000000000007"}}};
  TestMachine F = TestMachine::FromJson(Faulty);
  CliResult Text = Show(F, {});
  EXPECT_EQ(Text.out, "");
  EXPECT_EQ(Text.err, "kelcfg-apply: KelCfg -dump failed with status 21:\nGet setup variable value failed\n" +
                          std::string(kFailureLine));
  EXPECT_EQ(Text.status, 1);
  CliResult Json = Show(F, {"--json"});
  EXPECT_EQ(Json.err, "");
  EXPECT_EQ(json::parse(Json.out),
            json({{"error", "KelCfg -dump failed with status 21:\nGet setup variable value failed\n\n"
                            "KelCfg process Failed!"}}));
  EXPECT_EQ(Json.status, 1);

  TestMachine Minimal = TestMachine::FromProfile("minimal");
  CliResult Bare = Show(Minimal, {"--json"});
  json State = json::parse(Bare.out);
  EXPECT_EQ(State["boot_order"], nullptr);
  EXPECT_EQ(State["uefi_boot_group_order"], nullptr);
  EXPECT_EQ(State["platform_lang"], nullptr);
  EXPECT_EQ(State, KelsimShow(Minimal));
}

TEST(ApplyShow, UsageErrors) {
  TestMachine M = TestMachine::FromJson(kMachine);
  for (const char *Other : {"--check", "--diff", "--strict", "--detailed-exitcode"}) {
    CliResult R = Show(M, {Other});
    EXPECT_EQ(R.out, "") << Other;
    EXPECT_EQ(R.err,
              "kelcfg-apply: --show takes only --json, --kelcfg and --timeout\n"
              "usage: kelcfg-apply [--check] [--diff] [--json] [--strict] [--detailed-exitcode] [--kelcfg PATH] "
              "[--timeout SECONDS] FILE\n"
              "       kelcfg-apply --show [--json] [--kelcfg PATH] [--timeout SECONDS] [FILE]\n")
        << Other;
    EXPECT_EQ(R.status, 1) << Other;
    EXPECT_TRUE(R.trace.empty()) << Other;
  }
}

} // namespace
