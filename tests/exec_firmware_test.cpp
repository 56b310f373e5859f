// SPDX-License-Identifier: MIT
// kelsim exec as a sealed twin: Debian's efibootmgr, efivar and dmidecode
// and Ansible's fact gathering read and change the machine's firmware, and
// no path of the host's firmware reaches a traced program.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli_harness.h"

using namespace kelcfg_test;
using nlohmann::json;

namespace {

// Runs real programs under KelsimExec against a TestMachine and compares what they print, their
// exit status and, where it matters, the trace and the state the machine holds afterwards. The
// expected texts are matched byte for byte, so they depend on the contents of the "demo" profile.
// Tests that change variables build a fresh machine for each case, while read-only ones share one
// machine across runs. Tool finds the installed program, Root decides whether a test runs, skips
// or checks a refusal, and StoredVariable looks past the tools' output at the store itself.
const char kGlobal[] = "8be4df61-93ca-11d2-aa0d-00e098032b8c";

// The tests' set-up (scripts/setup.sh) installs these packages; a missing
// one fails the test with what to install rather than passing unseen.
std::string Tool(const std::string &Name, const std::string &Package) {
  // The first directory with an executable of that name wins. The list is fixed and PATH is not
  // consulted, so a user's PATH without the sbin directories makes no difference.
  for (const char *Dir : {"/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/"}) {
    std::string Path = Dir + Name;
    if (access(Path.c_str(), X_OK) == 0) return Path;
  }
  // ADD_FAILURE marks the test failed but does not leave the function, so a path must still be
  // returned. Several tests call Tool before their root check, so a missing package is reported to
  // an ordinary user too.
  ADD_FAILURE() << Name << " is not installed; scripts/setup.sh installs it with the tests (apt-get install "
                << Package << ")";
  return "/nonexistent/" + Name;
}

// Changing variables and reading the tables and serial numbers need root,
// as on a real machine: those tests run as root, and as another user show
// the refusal instead.
bool Root() { return geteuid() == 0; }

// An efivarfs file is named by the variable, a dash and its GUID. This helper covers the global
// GUID only; tests that touch a variable under another GUID spell out the whole path.
std::string Efivar(const std::string &Name) {
  return std::string("/sys/firmware/efi/efivars/") + Name + "-" + kGlobal;
}

// The machine's variable of that name, or null.
json StoredVariable(const TestMachine &M, const std::string &Name) {
  // The state is kept in a local because the loop walks references into it. The match is returned
  // as a copy, so it outlives this call.
  json State = M.State();
  // Only the name is compared, not the GUID, and the first match wins. A test that adds a variable
  // should pick a name no other GUID uses.
  for (const json &V : State["variables"])
    if (V["name"] == Name) return V;
  // This becomes a JSON null, which callers test with is_null before they read a field. Indexing
  // the result without that check is only right where the variable must exist.
  return nullptr;
}

// The part of the verbose listing after the BootOrder line: number, star or blank, description, a
// tab, then the device path. Boot0006 has two blanks after its number because the star's column is
// empty. A change to a boot entry in the profile has to be repeated here.
const char kEntriesVerbose[] =
    "Boot0000* UEFI OS (NVMe SSD, M.2 Slot 1)\tPciRoot(0x0)/Pci(0x1d,0x0)/Pci(0x0,0x0)/"
    "NVMe(0x1,D1-C4-B2-91-8B-38-25-00)/HD(1,GPT,9e1b4f77-2a63-4d0c-8a15-c37e9204b658,0x800,0x100000)/"
    "File(\\EFI\\BOOT\\BOOTX64.EFI)\n"
    "Boot0001* UEFI PXE IPv4: Onboard LAN Port 1\tPciRoot(0x0)/Pci(0x1c,0x0)/Pci(0x0,0x0)/MAC(3cecef1a5210,1)/"
    "IPv4(0.0.0.00.0.0.0,0,0)\n"
    "Boot0002* UEFI USB: USB Flash Drive\tPciRoot(0x0)/Pci(0x14,0x0)/USB(3,0)\n"
    "Boot0003* UEFI SATA: Optical Drive\tPciRoot(0x0)/Pci(0x17,0x0)/Sata(4,65535,0)/CDROM(1,0x1b,0x1680)\n"
    "Boot0004* UEFI Shell\tFvVol(3f6c2e1a-94b7-4c58-8e21-5d0a7b9364c2)/FvFile(a7d94e30-1c2b-4f86-9b5e-036ad148e27f)\n"
    "Boot0005* Enter Setup\tFvVol(3f6c2e1a-94b7-4c58-8e21-5d0a7b9364c2)/"
    "FvFile(51b0c8e9-6d3a-4a17-b294-8f1e60c73d25)\n"
    "Boot0006  UEFI PXE IPv6: Onboard LAN Port 1\tPciRoot(0x0)/Pci(0x1c,0x0)/Pci(0x0,0x0)/MAC(3cecef1a5210,1)/"
    "IPv6([::]:<->[::]:,0,0)\n";

// Active entries have a star; the hidden setup entry is active; the
// inactive one has none. KelCfg shows the entries a user may order.
TEST(ExecFirmware, EfibootmgrListsTheEntriesKelCfgShows) {
  TestMachine M = TestMachine::FromProfile("demo");
  CliResult R = KelsimExec(M, {Tool("efibootmgr", "efibootmgr"), "-v"});
  // All seven entries appear here, while KelCfg below lists only 0000 to 0004: 0005 is the hidden
  // setup entry and 0006 is inactive.
  EXPECT_EQ(R.out,
            std::string("Timeout: 5 seconds\nBootOrder: 0000,0001,0002,0003,0004,0005,0006\n") + kEntriesVerbose);
  EXPECT_EQ(R.err, "");
  EXPECT_EQ(R.status, 0);
  // Listing only reads, and the trace is expected to hold changes, so it stays empty although the
  // tool opened every variable.
  EXPECT_TRUE(R.trace.empty());
  CliResult K = M.Run({"-r", "BootOrder"});
  EXPECT_EQ(K.out,
            "Start Get value\nBootOrder = 0000 0001 0002 0003 0004\n;Boot0000 = UEFI OS (NVMe SSD, M.2 Slot 1)\n"
            ";Boot0001 = UEFI PXE IPv4: Onboard LAN Port 1\n;Boot0002 = UEFI USB: USB Flash Drive\n"
            ";Boot0003 = UEFI SATA: Optical Drive\n;Boot0004 = UEFI Shell\n");
}

TEST(ExecFirmware, EfibootmgrChangesTheMachine) {
  const std::string Efibootmgr = Tool("efibootmgr", "efibootmgr");
  if (!Root()) GTEST_SKIP() << "efibootmgr changes the machine as root only";
  // Writes lists the expected trace in order, with lengths that count the data without the
  // attributes in front. Two boot numbers of two bytes give 4 for "-o". Deleting Boot0004 first
  // writes length 0 for the entry, then a BootOrder of six numbers, 12 bytes.
  struct Case {
    std::vector<std::string> Args;
    const char *Variable; // what the firmware then holds of it (null: deleted)
    // The JSON type picks the field that is compared: null means the variable is gone, an array is
    // matched with "uint16", a string with "hex" and a number with the load option's attributes.
    // BootNext 0002 is "0200" in hex because the low byte comes first.
    json Stored;
    std::vector<std::pair<const char *, int>> Writes; // variable and length of each efivarfs write
  } Cases[] = {
      {{"-o", "0003,0000"}, "BootOrder", {0x0003, 0x0000}, {{"BootOrder", 4}}},
      {{"-n", "0002"}, "BootNext", "0200", {{"BootNext", 2}}},
      {{"-A", "-b", "0001"}, "Boot0001", 0, {{"Boot0001", 166}}},
      {{"-a", "-b", "0006"}, "Boot0006", 1, {{"Boot0006", 199}}},
      // The entry goes, and so does its number in the boot order.
      {{"-B", "-b", "0004"}, "Boot0004", nullptr, {{"Boot0004", 0}, {"BootOrder", 12}}},
  };
  for (const Case &C : Cases) {
    // A new machine for each case keeps one change from showing in the next and lets every trace
    // start at seq 1.
    TestMachine M = TestMachine::FromProfile("demo");
    std::vector<std::string> Argv = {Efibootmgr};
    Argv.insert(Argv.end(), C.Args.begin(), C.Args.end());
    CliResult R = KelsimExec(M, Argv);
    EXPECT_EQ(R.err, "") << C.Args[0];
    EXPECT_EQ(R.status, 0) << C.Args[0];
    // Starts as an empty array rather than null, so its size gives the next seq: 1 for the first
    // write, 2 for the second.
    json Expected = json::array();
    for (const auto &[Name, Length] : C.Writes)
      Expected.push_back({{"seq", Expected.size() + 1},
                          {"process", 1},
                          {"via", "efivarfs"},
                          {"variable", Name},
                          {"guid", "global"},
                          {"len", Length},
                          {"rc", "0x0"}});
    EXPECT_EQ(json(R.trace), Expected) << C.Args[0];
    json V = StoredVariable(M, C.Variable);
    // The branches follow the type of the expected value, not that of the stored one, so a new
    // kind of expectation needs its own branch. The plain number falls through to the last one: 0
    // for an entry made inactive, 1 for an active one.
    if (C.Stored.is_null()) {
      EXPECT_TRUE(V.is_null()) << V.dump();
    } else if (C.Stored.is_array()) {
      EXPECT_EQ(V["uint16"], C.Stored) << V.dump();
    } else if (C.Stored.is_string()) {
      EXPECT_EQ(V["hex"], C.Stored) << V.dump();
    } else {
      EXPECT_EQ(V["loadOption"]["attributes"], C.Stored) << V.dump();
    }
    // The case table checks only the entry itself, so the second effect is checked here: 4 has
    // left the order and the other six keep their places.
    if (C.Args[0] == "-B") {
      EXPECT_EQ(StoredVariable(M, "BootOrder")["uint16"], json({0, 1, 2, 3, 5, 6}));
    }
    // KelCfg must agree with what efibootmgr wrote. It lists the names in boot order, so 0003
    // comes before 0000, and entries no longer in the order are not shown.
    if (C.Args[0] == "-o") {
      CliResult K = M.Run({"-r", "BootOrder"});
      EXPECT_EQ(K.out, "Start Get value\nBootOrder = 0003 0000\n;Boot0003 = UEFI SATA: Optical Drive\n"
                       ";Boot0000 = UEFI OS (NVMe SSD, M.2 Slot 1)\n");
    }
  }
}

// The files follow the store within one run too: what the tool wrote by SMI
// a program after it reads through efivarfs.
TEST(ExecFirmware, KelCfgsWritesShowInEfibootmgrAfterIt) {
  TestMachine M = TestMachine::FromProfile("demo");
  if (!Root()) GTEST_SKIP() << "KelCfg runs as root only";
  // The shell takes the first argument after the script as $0 and the next as $1, so KelCfg writes
  // and efibootmgr reads inside one kelsim run. The && keeps efibootmgr from running, and its
  // output from appearing, if the write fails.
  CliResult R = KelsimExec(M, {"/bin/sh", "-c", "\"$0\" -w BootOrder:0002 0001 >/dev/null && \"$1\"",
                               KelCfgHardwarePath(), Tool("efibootmgr", "efibootmgr")});
  // The new order is 0002 and 0001 as asked, followed by 0005 and 0006, which KelCfg does not show
  // and which stay in the order. 0000, 0003 and 0004 drop out of the order but are still listed,
  // since their variables remain.
  EXPECT_EQ(R.out, "Timeout: 5 seconds\nBootOrder: 0002,0001,0005,0006\nBoot0000* UEFI OS (NVMe SSD, M.2 Slot 1)\n"
                   "Boot0001* UEFI PXE IPv4: Onboard LAN Port 1\nBoot0002* UEFI USB: USB Flash Drive\n"
                   "Boot0003* UEFI SATA: Optical Drive\nBoot0004* UEFI Shell\nBoot0005* Enter Setup\n"
                   "Boot0006  UEFI PXE IPv6: Onboard LAN Port 1\n");
  EXPECT_EQ(R.err, "");
  EXPECT_EQ(R.status, 0);
}

// There is no root check here: listing and printing variables has to work for any user.
TEST(ExecFirmware, EfivarShowsEveryVariableWithItsAttributes) {
  const std::string Tool_ = Tool("efivar", "efivar");
  TestMachine M = TestMachine::FromProfile("demo");
  CliResult L = KelsimExec(M, {Tool_, "-l"});
  // Ends in a dash so that a name can follow directly; kGlobal has none, which is why the code
  // adds one wherever it uses that GUID.
  std::string Kel = "5c3a9e21-7b44-4d0e-a1f6-2e8d0b7c4a93-";
  std::string Listed;
  for (const char *Name :
       {"BootOrder", "Boot0000", "Boot0001", "Boot0002", "Boot0003", "Boot0004", "Boot0005", "Boot0006"})
    Listed += std::string(kGlobal) + "-" + Name + "\n";
  Listed += Kel + "UefiBootGroupOrder\n" + Kel + "LegacyBootGroupOrder\n";
  for (const char *Name :
       {"PlatformLang", "PlatformLangCodes", "Timeout", "SecureBoot", "SetupMode", "OsIndicationsSupported"})
    Listed += std::string(kGlobal) + "-" + Name + "\n";
  // The order of the lines counts as well as the set. The two boot group variables are expected
  // between the boot entries and the remaining global variables.
  EXPECT_EQ(L.out, Listed);
  EXPECT_EQ(L.err, "");
  EXPECT_EQ(L.status, 0);

  // SecureBoot has no Non-Volatile line, unlike the other two. The Timeout value 05 00 is the 5
  // seconds efibootmgr reports, low byte first.
  struct Case {
    std::string Name, Shown;
  } Cases[] = {
      {std::string(kGlobal) + "-SecureBoot",
       "Name: \"SecureBoot\"\nAttributes:\n\tBoot Service Access\n\tRuntime Service Access\nValue:\n"
       "00000000  00                                                |.               |\n"},
      {std::string(kGlobal) + "-Timeout",
       "Name: \"Timeout\"\nAttributes:\n\tNon-Volatile\n\tBoot Service Access\n\tRuntime Service Access\nValue:\n"
       "00000000  05 00                                             |..              |\n"},
      {Kel + "UefiBootGroupOrder",
       "Name: \"UefiBootGroupOrder\"\nAttributes:\n\tNon-Volatile\n\tBoot Service Access\n\tRuntime Service Access\n"
       "Value:\n00000000  00 01 02 03 04 05                                 |......          |\n"},
  };
  for (const Case &C : Cases) {
    CliResult R = KelsimExec(M, {Tool_, "-p", "-n", C.Name});
    // A GUID in text is 36 characters, 32 digits and 4 dashes, so the prefix of the case's name is
    // the GUID without the dash that joins it to the variable.
    EXPECT_EQ(R.out, "GUID: " + C.Name.substr(0, 36) + "\n" + C.Shown) << C.Name;
    EXPECT_EQ(R.err, "") << C.Name;
    EXPECT_EQ(R.status, 0) << C.Name;
  }
}

// dmidecode's own words for bit 0 of the second characteristics extension
// byte, the boot standard the firmware follows.
const std::string kBootStandardLine = std::string("\t\tBIOS boot s") + "pecification is supported\n";

// Must stay below kBootStandardLine: both are built at start-up in the order they stand in this
// file, and this one copies the other. The raw string is closed and reopened around that line. Its
// indentation is made of tabs, which an editor must not turn into spaces.
const std::string kDecoded = R"(SMBIOS 3.2.0 present.
Table at 0x7F001020.

Handle 0x0000, DMI type 0, 26 bytes
BIOS Information
	Vendor: Kelvane
	Version: KV1.22.0 (2026-11-30)
	Release Date: 11/30/2026
	Address: 0xE8000
	Runtime Size: 96 kB
	ROM Size: 32 MB
	Characteristics:
		PCI is supported
		BIOS is upgradeable
		BIOS shadowing is allowed
		Boot from CD is supported
		Selectable boot is supported
		ACPI is supported
		USB legacy is supported
)" + kBootStandardLine + R"(		Targeted content distribution is supported
		UEFI is supported
	BIOS Revision: 1.22

Handle 0x0001, DMI type 1, 27 bytes
System Information
	Manufacturer: Kelvane
	Product Name: KS2200 Two-Socket Server
	Version: Rev. B
	Serial Number: KS22B0471193
	UUID: 528a1e3c-0b74-114f-9d2a-6b4401c75e90
	Wake-up Type: Power Switch
	SKU Number: KS2200-2U-12LFF
	Family: KS2200

Handle 0x0002, DMI type 2, 15 bytes
Base Board Information
	Manufacturer: Kelvane
	Product Name: KB2200-M
	Version: 1.02
	Serial Number: KB22M0388154
	Asset Tag: Not Specified
	Features:
		Board is a hosting board
		Board is replaceable
	Location In Chassis: Main Board
	Chassis Handle: 0x0003
	Type: Motherboard
	Contained Object Handles: 0

Handle 0x0003, DMI type 3, 22 bytes
Chassis Information
	Manufacturer: Kelvane
	Type: Rack Mount Chassis
	Lock: Not Present
	Version: Rev. B
	Serial Number: KC22B0471193
	Asset Tag: Not Specified
	Boot-up State: Safe
	Power Supply State: Safe
	Thermal State: Safe
	Security Status: None
	OEM Information: 0x00000000
	Height: 2 U
	Number Of Power Cords: 2
	Contained Elements: 0
	SKU Number: KS2200-2U

Handle 0x0004, DMI type 208, 24 bytes
OEM-specific Type
	Header and Data:
		D0 18 04 00 53 4B 54 54 11 01 01 01 B2 00 00 00
		00 00 00 7E 1C 10 00 00

Handle 0xFFFE, DMI type 127, 4 bytes
End Of Table

)";

// Through sysfs and through /dev/mem alike, without a warning; only the
// lines that say where the tables came from differ.
TEST(ExecFirmware, DmidecodeReadsTheTables) {
  const std::string Dmidecode = Tool("dmidecode", "dmidecode");
  if (!Root()) GTEST_SKIP() << "the tables are root's alone";
  TestMachine M = TestMachine::FromProfile("demo");
  struct Case {
    // With no option dmidecode takes the tables from sysfs; "--no-sysfs" makes it find the entry
    // point and read /dev/mem. Both must decode to the same text, so only Source differs.
    std::vector<std::string> Options;
    std::string Source;
  } Cases[] = {
      {{}, "Getting SMBIOS data from sysfs.\n"},
      {{"--no-sysfs"},
       "# SMBIOS3 entry point at 0x7f000040\nFound SMBIOS entry point in EFI, reading table from "
       "/dev/mem.\n"},
  };
  for (const Case &C : Cases) {
    std::vector<std::string> Argv = {Dmidecode};
    Argv.insert(Argv.end(), C.Options.begin(), C.Options.end());
    CliResult R = KelsimExec(M, Argv);
    // The first line carries the installed dmidecode's version, so only its beginning is compared
    // and the rest starts after the first newline. Without any newline npos + 1 wraps to 0, and
    // the whole output is compared and fails with its text shown.
    size_t Version = R.out.find('\n') + 1;
    EXPECT_EQ(R.out.substr(0, 12), "# dmidecode ");
    EXPECT_EQ(R.out.substr(Version), C.Source + kDecoded) << C.Source;
    EXPECT_EQ(R.err, "") << C.Source;
    EXPECT_EQ(R.status, 0) << C.Source;
  }
  const std::pair<const char *, const char *> Keywords[] = {
      {"system-product-name", "KS2200 Two-Socket Server"},
      {"system-uuid", "528a1e3c-0b74-114f-9d2a-6b4401c75e90"},
      {"baseboard-product-name", "KB2200-M"},
      {"chassis-type", "Rack Mount Chassis"},
      {"bios-version", "KV1.22.0 (2026-11-30)"},
      {"bios-release-date", "11/30/2026"},
  };
  // With "-s" dmidecode prints the bare value and a newline, without the version line, so nothing
  // has to be cut off first.
  for (const auto &[Keyword, Value] : Keywords) {
    CliResult R = KelsimExec(M, {Dmidecode, "-s", Keyword});
    EXPECT_EQ(R.out, std::string(Value) + "\n") << Keyword;
    EXPECT_EQ(R.err, "") << Keyword;
    EXPECT_EQ(R.status, 0) << Keyword;
  }
}

// What the kernel derives from the tables, the serial numbers and the UUID
// root's alone, under the link the kernel makes.
TEST(ExecFirmware, DmiIdFilesAreTheKernels) {
  TestMachine M = TestMachine::FromProfile("demo");
  if (!Root()) GTEST_SKIP() << "the UUID is root's alone";
  // printf writes each name without a newline, and the newline after the value comes from the file
  // itself, so a served file that lacked it would run into the next name.
  CliResult R = KelsimExec(M, {"/bin/sh", "-c",
                               "cd /sys/class/dmi/id && readlink /sys/class/dmi/id && "
                               "for F in product_name product_uuid chassis_type bios_release modalias; do "
                               "printf '%s: ' $F; cat $F; done; stat -c '%a %U %n' product_serial sys_vendor "
                               "/sys/firmware/dmi/tables/DMI"});
  // The chassis type is the raw number 23, which dmidecode prints as "Rack Mount Chassis". The
  // modalias drops the blanks within values: "Rev. B" becomes "Rev.B". Mode 400 on the serial
  // number and the raw table keeps them to root, while sys_vendor is readable by all.
  EXPECT_EQ(R.out, "../../devices/virtual/dmi/id\nproduct_name: KS2200 Two-Socket Server\n"
                   "product_uuid: 528a1e3c-0b74-114f-9d2a-6b4401c75e90\nchassis_type: 23\nbios_release: 1.22\n"
                   "modalias: dmi:bvnKelvane:bvrKV1.22.0(2026-11-30):bd11/30/2026:br1.22:svnKelvane:"
                   "pnKS2200Two-SocketServer:pvrRev.B:rvnKelvane:rnKB2200-M:rvr1.02:cvnKelvane:ct23:cvrRev.B:"
                   "skuKS2200-2U-12LFF:\n"
                   "400 root product_serial\n444 root sys_vendor\n400 root /sys/firmware/dmi/tables/DMI\n");
  EXPECT_EQ(R.err, "");
  EXPECT_EQ(R.status, 0);
}

// efivarfs's files as stat and statfs show them, and the links of /proc
// that name a served file or directory.
TEST(ExecFirmware, EfivarfsAndProcLinksReadAsTheKernelsDo) {
  TestMachine M = TestMachine::FromProfile("demo");
  // Names served files in several ways: by absolute path, through the working directory, through
  // an open descriptor and through dir_fd relative to the efivars directory. The links in /proc
  // must give the machine's path each time, not the place where kelsim keeps the data.
  CliResult R =
      KelsimExec(M, {"/bin/sh", "-c",
                     "stat -c '%a %U %G %s %F' " + Efivar("Timeout") + " " + Efivar("Boot0002") +
                         " && stat -f -c %t /sys/firmware/efi/efivars /sys/firmware/dmi && "
                         "cd /sys/firmware/efi && pwd && readlink /proc/self/cwd && "
                         "exec 3</sys/class/dmi/id && readlink /proc/self/fd/3 && /usr/bin/python3 -c "
                         "'import os; d = os.open(\"efivars\", os.O_RDONLY); s = os.fstat(os.open(\"Timeout-" +
                         kGlobal + "\", os.O_RDONLY, dir_fd=d)); print(s.st_uid, s.st_gid, s.st_size)'"});
  // The size of a variable's file includes four bytes of attributes: Timeout has 2 bytes of data
  // and so shows 6, through stat and fstat alike. The descriptor opened on the class link reads
  // back as the directory the link leads to.
  EXPECT_EQ(R.out, "644 root root 6 regular file\n644 root root 90 regular file\nde5e81e4\n62656572\n"
                   "/sys/firmware/efi\n/sys/firmware/efi\n/sys/devices/virtual/dmi/id\n0 0 6\n");
  EXPECT_EQ(R.err, "");
  EXPECT_EQ(R.status, 0);
}

// What the machine serves follows how its firmware finds SMBIOS: a machine
// without UEFI has no efivarfs, one without SMBIOS no tables.
TEST(ExecFirmware, WhatIsServedFollowsTheFirmware) {
  struct Case {
    const char *Entry, *Listing, *Product;
  } Cases[] = {
      {"systab", "dmi\nefi\n", "KS2200 Two-Socket Server\n"},
      {"proc-systab", "dmi\n", "KS2200 Two-Socket Server\n"},
      {"legacy", "dmi\n", "KS2200 Two-Socket Server\n"},
      // dmidecode then scans /dev/mem, the machine's, and finds nothing.
      {"none", "", ""},
  };
  for (const Case &C : Cases) {
    // The description gives only the format and the entry point kind; the product name expected
    // below comes from the machine's defaults.
    TestMachine M = TestMachine::FromJson(json{{"format", 1}, {"firmware", {{"smbiosEntry", C.Entry}}}});
    CliResult L = KelsimExec(M, {"/bin/ls", "/sys/firmware"});
    EXPECT_EQ(L.out, C.Listing) << C.Entry;
    EXPECT_EQ(L.status, 0) << C.Entry;
    // Listing the directory works for any user, but reading the tables does not, so the rest of
    // the case is left out without skipping the cases that follow.
    if (!Root()) continue;
    CliResult D = KelsimExec(M, {Tool("dmidecode", "dmidecode"), "-s", "system-product-name"});
    EXPECT_EQ(D.out, C.Product) << C.Entry;
  }
}

// A play can choose settings by server model.
TEST(ExecFirmware, AnsibleFactsReportTheTwinsProduct) {
  TestMachine M = TestMachine::FromProfile("demo");
  // env passes the settings on, as the call takes only a command line. HOME and both temporary
  // directories lie in the machine's own directory, so Ansible does not write to the home of
  // whoever runs the tests.
  CliResult R = KelsimExec(M, {"/usr/bin/env", "HOME=" + M.dir(), "ANSIBLE_REMOTE_TMP=" + M.File("ansible-remote"),
                               "ANSIBLE_LOCAL_TEMP=" + M.File("ansible-local"), "ANSIBLE_LOCALHOST_WARNING=false",
                               "ANSIBLE_INVENTORY_UNPARSED_WARNING=false", Tool("ansible", "ansible-core"),
                               "localhost", "-m", "setup", "-a", "filter=ansible_product_name"});
  EXPECT_EQ(R.out, "localhost | SUCCESS => {\n    \"ansible_facts\": {\n        \"ansible_product_name\": \"KS2200 "
                   "Two-Socket Server\"\n    },\n    \"changed\": false\n}\n");
  // Standard error is not compared, only shown when the status is wrong.
  EXPECT_EQ(R.status, 0) << R.err;
}

// Writes the bytes given in hexadecimal to the file, creating it, in one
// write, and prints what the system answered.
const char kWriter[] = "import os, sys\n"
                       "try:\n"
                       "  fd = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT, 0o644)\n"
                       "  os.write(fd, bytes.fromhex(sys.argv[2]))\n"
                       "except OSError as e:\n"
                       "  print(e.strerror)\n";

// A write is one SetVariable of the attributes and the data: the firmware's
// answer reaches the program as the kernel's errno, and every change is in
// the machine and the trace.
TEST(ExecFirmware, EfivarfsWritesAreSetVariable) {
  const std::string Kel = "/sys/firmware/efi/efivars/UefiBootGroupOrder-5c3a9e21-7b44-4d0e-a1f6-2e8d0b7c4a93";
  const std::string New = "/sys/firmware/efi/efivars/KelsimTest-0123abcd-4567-89ab-cdef-0123456789ab";
  // The shell expands "$0" to kWriter, which is passed after the script, so the program reaches
  // Python as one argument with its newlines intact. The path and the hex digits appended to this
  // string become sys.argv[1] and [2].
  const std::string Python = "/usr/bin/python3 -c \"$0\" ";
  // An ordinary user gets one write and one unlink, both refused before they reach the firmware:
  // the trace is empty and the whole state is unchanged. The semicolon lets rm run whatever became
  // of the write.
  if (!Root()) {
    TestMachine M = TestMachine::FromProfile("demo");
    json Before = M.State();
    CliResult R = KelsimExec(
        M, {"/bin/sh", "-c", Python + Efivar("Timeout") + " 070000000A00; rm " + Efivar("Boot0006"), kWriter});
    EXPECT_EQ(R.out, "Permission denied\n");
    EXPECT_EQ(R.err, "rm: cannot remove '" + Efivar("Boot0006") + "': Permission denied\n");
    EXPECT_TRUE(R.trace.empty());
    EXPECT_EQ(M.State(), Before);
    return;
  }
  // The first eight hex digits of a write are the attributes, low byte first, and the rest is
  // data: 07000000 0A00 sets Timeout to 10. In the append case 47 is 07 plus the append bit 40, so
  // 80 is added after 00 to 05. Files that efivarfs makes immutable need "chattr -i" before the
  // write can reach the firmware.
  struct Case {
    const char *Name;
    std::string Script, Out;
    const char *Variable;
    json Stored; // its data as hex, or null for none
    // An empty array means the write was refused before any SetVariable. An entry with a non-zero
    // rc means the firmware itself refused: 0x8000000000000008 reaches the program as "Read-only
    // file system" and 0x8000000000000002 as "Invalid argument".
    json Trace;  // the efivarfs entries
  } Cases[] = {
      {"a write sets",
       Python + Efivar("Timeout") + " 070000000A00",
       "",
       "Timeout",
       "0A00",
       {{{"variable", "Timeout"}, {"guid", "global"}, {"len", 2}, {"rc", "0x0"}}}},
      {"the kernel checks a variable it knows", Python + Efivar("Timeout") + " 070000000A", "Invalid argument\n",
       "Timeout", "0500", json::array()},
      {"attributes efivarfs does not know", Python + Efivar("Timeout") + " 870000000A00", "Invalid argument\n",
       "Timeout", "0500", json::array()},
      {"a read-only variable's file is immutable", Python + Efivar("SecureBoot") + " 0600000001",
       "Operation not permitted\n", "SecureBoot", "00", json::array()},
      {"and the firmware refuses it",
       "chattr -i " + Efivar("SecureBoot") + " && " + Python + Efivar("SecureBoot") + " 0600000001",
       "Read-only file system\n",
       "SecureBoot",
       "00",
       {{{"variable", "SecureBoot"}, {"guid", "global"}, {"len", 1}, {"rc", "0x8000000000000008"}}}},
      {"append",
       "chattr -i " + Kel + " && " + Python + Kel + " 4700000080",
       "",
       "UefiBootGroupOrder",
       "00010203040580",
       {{{"variable", "UefiBootGroupOrder"}, {"guid", "kel"}, {"len", 1}, {"append", true}, {"rc", "0x0"}}}},
      {"a new file is a new variable on its first write",
       Python + New + " 070000004142",
       "",
       "KelsimTest",
       "4142",
       {{{"variable", "KelsimTest"}, {"guid", "0123ABCD-4567-89AB-CDEF-0123456789AB"}, {"len", 2}, {"rc", "0x0"}}}},
      {"a name longer than the store keeps",
       Python + "/sys/firmware/efi/efivars/" + std::string(41, 'N') +
           "-0123abcd-4567-89ab-cdef-0123456789ab 070000004142",
       "Invalid argument\n",
       "KelsimTest",
       nullptr,
       {{{"variable", std::string(41, 'N')},
         {"guid", "0123ABCD-4567-89AB-CDEF-0123456789AB"},
         {"len", 2},
         {"rc", "0x8000000000000002"}}}},
      {"a name without a GUID", Python + "/sys/firmware/efi/efivars/KelsimTest 070000004142", "Invalid argument\n",
       "KelsimTest", nullptr, json::array()},
      {"a write of no data deletes",
       "chattr -i " + Kel + " && " + Python + Kel + " 07000000",
       "",
       "UefiBootGroupOrder",
       nullptr,
       {{{"variable", "UefiBootGroupOrder"}, {"guid", "kel"}, {"len", 0}, {"rc", "0x0"}}}},
      {"but not where the kernel knows the variable's size", Python + Efivar("Timeout") + " 07000000",
       "Invalid argument\n", "Timeout", "0500", json::array()},
      {"unlink deletes",
       "rm " + Efivar("Boot0006"),
       "",
       "Boot0006",
       nullptr,
       {{{"variable", "Boot0006"}, {"guid", "global"}, {"len", 0}, {"rc", "0x0"}}}},
      {"unlink of an immutable file", "rm -f " + Kel + " || echo refused", "refused\n", "UefiBootGroupOrder",
       "000102030405", json::array()},
      {"truncation changes nothing", "truncate -s 0 " + Efivar("Timeout") + " && : >" + Efivar("Timeout"), "",
       "Timeout", "0500", json::array()},
  };
  for (const Case &C : Cases) {
    TestMachine M = TestMachine::FromProfile("demo");
    CliResult R = KelsimExec(M, {"/bin/sh", "-c", C.Script, kWriter});
    EXPECT_EQ(R.out, C.Out) << C.Name;
    // Refusals end with 0 too: kWriter catches the error and prints it, and the refused rm is
    // followed by an echo. Any other status therefore means that the script itself broke.
    EXPECT_EQ(R.status, 0) << C.Name << ": " << R.err;
    json Trace = json::array();
    for (json Entry : C.Trace) {
      // The table gives only what differs between entries; seq, process and via are filled in
      // here. The process is expected to be 1 even where the script runs chattr before the writer.
      json Full = {{"seq", Trace.size() + 1}, {"process", 1}, {"via", "efivarfs"}};
      for (auto It = Entry.begin(); It != Entry.end(); ++It) Full[It.key()] = It.value();
      Trace.push_back(Full);
    }
    EXPECT_EQ(json(R.trace), Trace) << C.Name;
    json V = StoredVariable(M, C.Variable);
    if (C.Stored.is_null()) {
      EXPECT_TRUE(V.is_null()) << C.Name << ": " << V.dump();
      continue;
    }
    // Fatal on purpose: reading a field of a null value below would throw instead of reporting the
    // case.
    ASSERT_FALSE(V.is_null()) << C.Name;
    // The state may show a variable's data as hex, as 16-bit numbers or as bytes. A form that is
    // absent adds nothing, so the result is the one present, turned into hex for comparison.
    std::string Hex = V.value("hex", "");
    for (const char *Form : {"uint16", "uint8"}) {
      for (const json &N : V.value(Form, json::array())) {
        char Bytes[8];
        // The fifth character tells "uint16" from "uint8". A uint16 of 10 becomes "0A00", low byte
        // first as in the store; a uint8 of 5 becomes "05", and the extra argument is ignored.
        // Four digits and the terminator fit in Bytes.
        snprintf(Bytes, sizeof Bytes, Form[4] == '1' ? "%02X%02X" : "%02X", N.get<int>() & 0xFF, N.get<int>() >> 8);
        Hex += Bytes;
      }
    }
    EXPECT_EQ(Hex, C.Stored) << C.Name << ": " << V.dump();
  }
}

// However a program names a path of the host's firmware, the path is not
// there: by itself, relative to a working directory or a descriptor,
// through /proc/self/root, "..", or a link of its own.
TEST(ExecFirmware, TheHostsFirmwareIsAbsent) {
  TestMachine M = TestMachine::FromProfile("demo");
  // Lies in the machine's directory, and the case that uses it creates the link. The slash after
  // it in that case makes ls follow the link instead of listing the link itself.
  const std::string Link = M.File("acpi-link");
  struct Case {
    std::string Script, Err;
    int Status = 2; // ls's; cat's is 1
  } Cases[] = {
      {"ls /sys/firmware/acpi", "ls: cannot access '/sys/firmware/acpi': No such file or directory\n"},
      // An open of a file below a directory the machine lacks, plainly and
      // through "..".
      {"cat /sys/firmware/acpi/tables/DSDT", "cat: /sys/firmware/acpi/tables/DSDT: No such file or directory\n", 1},
      {"cat /sys/bus/../firmware/acpi/tables/DSDT",
       "cat: /sys/bus/../firmware/acpi/tables/DSDT: No such file or directory\n", 1},
      {"cd /sys/firmware && ls acpi", "ls: cannot access 'acpi': No such file or directory\n"},
      {"cd /sys && ls firmware/acpi/tables", "ls: cannot access 'firmware/acpi/tables': No such file or directory\n"},
      {"exec 3</sys/firmware && ls /dev/fd/3/acpi", "ls: cannot access '/dev/fd/3/acpi': No such file or directory\n"},
      {"ls /proc/self/root/sys/firmware/acpi",
       "ls: cannot access '/proc/self/root/sys/firmware/acpi': No such file or directory\n"},
      {"ls /sys/firmware/efi/../acpi", "ls: cannot access '/sys/firmware/efi/../acpi': No such file or directory\n"},
      {"ln -s /sys/firmware/acpi " + Link + " && ls " + Link + "/",
       "ls: cannot access '" + Link + "/': No such file or directory\n"},
      {"ls /sys/firmware/memmap", "ls: cannot access '/sys/firmware/memmap': No such file or directory\n"},
      {"ls /sys/class/dmi/id/power", "ls: cannot access '/sys/class/dmi/id/power': No such file or directory\n"},
      {"ls /proc/efi", "ls: cannot access '/proc/efi': No such file or directory\n"},
      {"ls /dev/port", "ls: cannot access '/dev/port': No such file or directory\n"},
      {"ls /dev/nvram", "ls: cannot access '/dev/nvram': No such file or directory\n"},
  };
  // One machine serves all the cases, since none of them changes the firmware. The shell's status
  // is that of its last command, which is why ls's 2 or cat's 1 comes through.
  for (const Case &C : Cases) {
    CliResult R = KelsimExec(M, {"/bin/sh", "-c", C.Script});
    EXPECT_EQ(R.out, "") << C.Script;
    EXPECT_EQ(R.err, C.Err) << C.Script;
    EXPECT_EQ(R.status, C.Status) << C.Script;
  }
  // A descriptor-relative call of the program itself.
  CliResult R = KelsimExec(M, {"/usr/bin/python3", "-c",
                               "import os\nd = os.open('/sys', os.O_RDONLY)\nprint(sorted(os.listdir(os.open("
                               "'firmware', os.O_RDONLY, dir_fd=d))))\nos.stat('firmware/acpi', dir_fd=d)"});
  // A listing must leave out the host's other entries as well, not just refuse to open them.
  EXPECT_EQ(R.out, "['dmi', 'efi']\n");
  // Python prints a traceback around the error, so only the last part is looked for, and the
  // uncaught exception gives status 1.
  EXPECT_NE(R.err.find("FileNotFoundError: [Errno 2] No such file or directory: 'firmware/acpi'"), std::string::npos)
      << R.err;
  EXPECT_EQ(R.status, 1);
}

// What could reach the host's firmware past the paths kelsim resolves ends
// the program before the call is made.
TEST(ExecFirmware, CallsThatCouldBypassThePathsEndTheProgram) {
  TestMachine M = TestMachine::FromJson(json{{"format", 1}});
  // The system call numbers are those of x86-64, as text because they are passed on the command
  // line. The name beside each is what kelsim has to print for it.
  const std::pair<const char *, const char *> Calls[] = {
      {"425", "io_uring_setup"}, {"304", "open_by_handle_at"}, {"165", "mount"}, {"161", "chroot"}, {"308", "setns"},
      {"101", "ptrace"},
  };
  for (const auto &[Number, Name] : Calls) {
    CliResult R = KelsimExec(M, {COMPAT_SYSCALL_PATH, "native", Number});
    EXPECT_EQ(R.out, "") << Name;
    // The message holds a process number that changes from run to run, so its beginning and the
    // part after the number are checked separately.
    ASSERT_EQ(R.err.rfind("kelsim: exec: process ", 0), 0u) << R.err;
    EXPECT_NE(R.err.find(std::string(" made the system call ") + Name +
                         ", which kelsim does not emulate and which could reach the real machine; it was ended\n"),
              std::string::npos)
        << R.err;
    // The program is killed rather than handed an error it could ignore; the status follows the
    // shell's convention, 128 + 9 = 137.
    EXPECT_EQ(R.status, 128 + SIGKILL) << Name;
  }
}

} // namespace
