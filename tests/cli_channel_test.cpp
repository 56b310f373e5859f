// SPDX-License-Identifier: MIT
// Opening the channel, through the command line: how the tool table is
// found, and every way the opening can fail.
#include <gtest/gtest.h>

#include "cli_harness.h"

using namespace kelcfg_test;
using nlohmann::json;

namespace {

// -v prints this after the channel has opened, so it serves as the sign of success in the cases
// below.
const char kVersion[] = "Kelvane KelCfg Utility V1.22\n";
const char kNotFound[] = "Not Found Smbios Keltool table\n";

// Builds a machine without items, enough for commands that do not load the catalogue.
TestMachine WithFirmware(const json &Firmware, const json &Platform = json::object()) {
  // An empty brace list in a case table is a JSON null; both keys want objects.
  auto Object = [](const json &J) { return J.is_null() ? json::object() : J; };
  return TestMachine::FromJson(json{{"format", 1}, {"firmware", Object(Firmware)}, {"platform", Object(Platform)}});
}

// Firmware and Platform are the two sections of the machine file that differ between cases. Out
// and Err are compared whole, so a case also fails on an additional message.
struct Case {
  const char *Name;
  json Firmware;
  json Platform;
  std::string Out;
  std::string Err;
  int Status;
};

// Runs one case on a machine of its own. The empty trace is part of the check: opening the
// channel, printing version or help, and the failures tested here send no request to the firmware,
// so Check does not suit a command that does.
void Check(const Case &C, const std::vector<std::string> &Args = {"-v"}) {
  TestMachine M = WithFirmware(C.Firmware, C.Platform);
  CliResult R = M.Run(Args);
  EXPECT_EQ(R.out, C.Out) << C.Name;
  EXPECT_EQ(R.err, C.Err) << C.Name;
  EXPECT_EQ(R.status, C.Status) << C.Name;
  EXPECT_TRUE(R.trace.empty()) << C.Name;
}

TEST(CliChannel, EveryEntryPointFindsTheToolTable) {
  // The placeholders in braces stand for the entry point's address in the notation of the case, so
  // hexadecimal, decimal and octal must all be understood. A line beginning SMBIOS3 must not be
  // taken for SMBIOS: in the octal case its address 0x10 would lead nowhere. When systab has no
  // usable line, the tool complains on the error output and still finds the legacy anchor, so that
  // run ends with status 0.
  const Case Cases[] = {
      {"systab", {{"smbiosEntry", "systab"}}, {}, kVersion, "", 0},
      {"proc-systab", {{"smbiosEntry", "proc-systab"}}, {}, kVersion, "", 0},
      {"legacy", {{"smbiosEntry", "legacy"}}, {}, kVersion, "", 0},
      {"legacy64", {{"smbiosEntry", "legacy64"}}, {}, kVersion, "", 0},
      {"dmi", {{"smbiosEntry", "dmi"}}, {}, kVersion, "", 0},
      {"decimal systab value", {{"systabText", "ACPI=0x7f7fc000\nSMBIOS={SMBIOS_DEC}\n"}}, {}, kVersion, "", 0},
      {"octal systab value", {{"systabText", "SMBIOS3=0x10\nSMBIOS={SMBIOS_OCT}\n"}}, {}, kVersion, "", 0},
      {"systab without SMBIOS line, legacy anchor",
       {{"smbiosEntry", "legacy"}, {"systabText", "ACPI20=0x7f7fc014\nSMBIOS3={SMBIOS}\n"}},
       {},
       kVersion,
       "/sys/firmware/efi/systab: SMBIOS entry point missing\n",
       0},
      {"interface version 0", {{"kelCfgVersion", 0}}, {}, kVersion, "", 0},
      // The file is read 62 characters at a time: what follows them is read
      // as a line of its own.
      {"SMBIOS line after 62 characters",
       {{"systabText", std::string(62, '#') + "SMBIOS={SMBIOS}\n"}},
       {},
       kVersion,
       "",
       0},
  };
  for (const Case &C : Cases) Check(C);
}

// A mailbox the firmware could not have placed is the machine file's error,
// not a run with a table out of reach; one beside the SMBIOS region moves it.
TEST(CliChannel, MailboxOutOfReachIsRefusedByKelsim) {
  // From 0x7E000000 this size reaches 0x7E000000 + 0xFFFFFFFF - 1 = 0x17DFFFFFE, beyond the last
  // 32-bit address.
  TestMachine Refused = WithFirmware({{"mailboxSize", 4294967295u}});
  CliResult R = Refused.Run({"-v"});
  EXPECT_EQ(R.out, "");
  EXPECT_EQ(R.err, "kelsim: " + Refused.path() +
                       ": firmware.mailboxSize: the mailbox (0x7E000000 to 0x17DFFFFFE) runs past the end of "
                       "physical memory at 4 GiB\n");
  // 125 is the status of kelsim refusing the machine file; the tool itself has not run, so its own
  // failure line is absent.
  EXPECT_EQ(R.status, 125);
  EXPECT_TRUE(R.trace.empty());

  TestMachine Moved = WithFirmware({{"mailboxAddress", "0x7F000800"}, {"mailboxSize", "0x100000"}});
  // -lock is used instead of -v because it sends a request, which proves that the mailbox works
  // and not merely that it was mapped.
  CliResult V = Moved.Run({"-lock"});
  EXPECT_EQ(V.out, "Flash Locked\n");
  EXPECT_EQ(V.err, "");
  EXPECT_EQ(V.status, 0);
}

TEST(CliChannel, OpeningFailures) {
  const std::string Failed = kFailureLine;
  const Case Cases[] = {
      {"no anchor anywhere", {{"smbiosEntry", "none"}}, {}, kNotFound + Failed, "", 14},
      {"no tool table", {{"toolTable", false}}, {}, kNotFound + Failed, "", 14},
      {"systab names no SMBIOS entry and there is no anchor",
       {{"smbiosEntry", "none"}, {"systabText", "ACPI=0x7f7fc000\n"}},
       {},
       kNotFound + Failed,
       "/sys/firmware/efi/systab: SMBIOS entry point missing\n",
       14},
      {"newer firmware interface",
       {{"kelCfgVersion", 2}},
       {},
       "BIOS related tool version not match\nBIOS tool version:2;Tool version:1;Tools -v version:V1.22\n" + Failed,
       "",
       3},
      {"entry point device does not open",
       {},
       {{"failDevMemOpen", 1}},
       "can not open mem device!\n" + std::string(kNotFound) + Failed,
       "",
       14},
      {"entry point does not map", {}, {{"failMmap", 1}}, "Map fail\n" + std::string(kNotFound) + Failed, "", 14},
      {"table copy falls back to reading", {}, {{"failMmap", 2}}, std::string("mmap fail\n") + kVersion, "", 0},
      {"mailbox device does not open", {}, {{"failDevMemOpen", 3}}, "Open /dev/mem fail\n" + Failed, "", 1},
      {"mailbox does not map", {}, {{"failMmap", 3}}, Failed, "Mmap fail: Operation not permitted\n", 2},
      {"no port permission", {}, {{"failIoperm", true}}, "ioperm error\n" + Failed, "", 5},
      {"mailbox smaller than the request record",
       {{"mailboxSize", 4123}},
       {},
       "Mailbox size 4123 is smaller than the 4124-byte request record; this firmware is not supported\n" + Failed,
       "",
       2},
      // Its mapping's length would not fit the int that closes it.
      {"mailbox of 2 GiB",
       {{"mailboxAddress", "0x10000000"}, {"mailboxSize", "0x80000000"}},
       {},
       "Mailbox size 2147483648 is larger than the 2147479552 bytes this tool can map; this firmware is not "
       "supported\n" +
           Failed,
       "",
       2},
      // The largest mailbox it maps, and one byte more; one that ends where
      // physical memory does.
      {"mailbox of 2 GiB less a page",
       {{"mailboxAddress", "0x10000000"}, {"mailboxSize", "0x7FFFF000"}},
       {},
       kVersion,
       "",
       0},
      {"mailbox of 2 GiB less a page and a byte",
       {{"mailboxAddress", "0x10000000"}, {"mailboxSize", "0x7FFFF001"}},
       {},
       "Mailbox size 2147479553 is larger than the 2147479552 bytes this tool can map; this firmware is not "
       "supported\n" +
           Failed,
       "",
       2},
      {"mailbox that ends at 4 GiB",
       {{"mailboxAddress", "0xFFFFE000"}, {"mailboxSize", "0x2000"}},
       {},
       kVersion,
       "",
       0},
      {"entry point past the end of memory",
       {{"systabText", "SMBIOS=0x90000000\n"}},
       {},
       kNotFound + Failed,
       "mmap: Can't map beyond end of file /dev/mem\n",
       14},
  };
  for (const Case &C : Cases) Check(C);
}

TEST(CliChannel, HelpNeedsTheChannelAndFollowsTheVendorType) {
  const std::string Banner = "**************************************************************\n"
                             "*   Kelvane KelCfg Utility - firmware setup configuration    *\n"
                             "*  Copyright (c) Kelvane Corporation. All rights reserved.   *\n"
                             "**************************************************************\n";
  const std::string Help =
      "Usage: \n"
      "  KelCfg  [options]\n"
      "  Options:\n"
      "\t-r VariableName                       Read out VariableName's value \n"
      "\t-r VariableName1 VariableName2 ...    Read Multiple VariableName's values\n"
      "\t-rf setup.cfg -o Out.cfg              Read setup.cfg variable value and output to Out.cfg\n"
      "\t-w VariableName:Value                 Set VariableName\n"
      "\t-w VariableName1:Value1 VariableName2:Value2 ...    Set multiple Variables value\n"
      "\t-wf Setup.cfg                         Set variable value from Setup.cfg\n"
      "\t-dump                                 Display all setup variable name\n"
      "\t-setdefault                           Set all setup variable value to default\n"
      "\t-v                                    Print version information\n"
      "\t-h                                    Print help information\n";
  const std::string Lock = "\t-lock                                 Lock all flash region\n"
                           "\t-unlock                               Unlock all flash region\n";
  Check({"-h", {}, {}, Banner + Help + Lock, "", 0}, {"-h"});
  Check({"no argument", {}, {}, Banner + Help + Lock, "", 0}, {});
  Check({"vendor type 3", {{"vendorType", 3}}, {}, Banner + Help, "", 0}, {"-h"});
  Check({"lock on vendor type 3",
         {{"vendorType", 3}},
         {},
         "Not support parameter!\n" + std::string(kFailureLine),
         "",
         6},
        {"-lock"});
  Check({"-h without tool table", {{"toolTable", false}}, {}, kNotFound + std::string(kFailureLine), "", 14}, {"-h"});
}

// The work record is the first allocation; the copy of the structure table
// (or of the legacy area, where the entry point is sought) the second. Each
// is reported as the allocation failure it is.
TEST(CliAllocChannel, AllocationFailuresOfTheOpening) {
  const struct {
    const char *Entry;
    const char *Nth;
    std::string Err;
  } Cases[] = {
      {"systab", "1", ""},
      {"systab", "2", "malloc: Cannot allocate memory\n"},
      {"legacy", "2", "malloc: Cannot allocate memory\n"},
  };
  for (const auto &C : Cases) {
    TestMachine M = WithFirmware({{"smbiosEntry", C.Entry}});
    CliResult R = M.Run({"-v"}, "", {"--fail-alloc", C.Nth});
    EXPECT_EQ(R.out, "Allocate buffer fail\n" + std::string(kFailureLine)) << C.Entry << " " << C.Nth;
    EXPECT_EQ(R.err, C.Err) << C.Entry << " " << C.Nth;
    EXPECT_EQ(R.status, 7) << C.Entry << " " << C.Nth;
  }
}

TEST(CliChannel, RequestsUseTheLowHalfOfThePort) {
  // The high half is filled with other bits; the request must go to 0x00B2.
  TestMachine M = WithFirmware({{"swSmiPort", "0x5A5A00B2"}});
  CliResult R = M.Run({"-unlock"});
  // Without an entry the loop below would pass without checking anything.
  ASSERT_FALSE(R.trace.empty());
  for (const json &Entry : R.trace) EXPECT_FALSE(Entry.contains("served")) << Entry.dump();
}

} // namespace

namespace {

// The firmware may put the mailbox at any address; every kind of request
// must work there as it does on a page boundary.
TEST(CliChannel, UnalignedMailboxServesEveryRequestKind) {
  TestMachine Aligned = TestMachine::FromProfile("demo");
  json Unaligned = Aligned.State();
  Unaligned["firmware"]["mailboxAddress"] = "0x7E000123";
  TestMachine Odd = TestMachine::FromJson(Unaligned);
  for (const std::vector<std::string> &Args :
       {std::vector<std::string>{"-r", "BootDevicePriority", "BootOrder", "PlatformLang"},
        {"-setdefault"},
        {"-dump"},
        {"-w", "BootDevicePriority:2", "1", "3", "4", "5"}}) {
    CliResult A = Aligned.Run(Args);
    CliResult B = Odd.Run(Args);
    EXPECT_EQ(B.out, A.out) << Args[0];
    EXPECT_EQ(B.err, A.err) << Args[0];
    EXPECT_EQ(B.status, 0) << Args[0];
    EXPECT_EQ(B.trace, A.trace) << Args[0];
  }
  json After = Odd.State();
  After["firmware"] = Aligned.State()["firmware"];
  EXPECT_EQ(After, Aligned.State());
}

} // namespace
