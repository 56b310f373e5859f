// SPDX-License-Identifier: MIT
// SMBIOS discovery on emulated memory: the systab file, the legacy scans and
// the tool table search.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "baselibs.h"
#include "cli_harness.h"
#include "emulated_machine.h"
#include "pool.h"
#include "emulator/smbios_image.h"

using namespace kelcfg_test;
using kelsim::SmbiosEntry;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// The string's terminating zero is left out, so Bytes("_SM_") is exactly four bytes.
std::vector<uint8_t> Bytes(const std::string &S) { return std::vector<uint8_t>(S.begin(), S.end()); }

// The first three cases spell one address in hexadecimal, decimal and octal: 0x7f000018,
// 2130706456 and 017700000030. The key has to match up to the equals sign, so an earlier SMBIOS3=
// line is passed over, and of two SMBIOS= lines the first counts.
TEST(SystabFile, TakesTheSmbiosLineInEveryBase) {
  struct Case {
    std::string Text;
    off_t Expected;
  } Cases[] = {
      {"ACPI=0x7f7fc000\nSMBIOS3=0x1000\nSMBIOS=0x7f000018\n", 0x7f000018},
      {"SMBIOS=2130706456\n", 2130706456},
      {"SMBIOS=017700000030\n", 017700000030},
      {"no equals sign here\nSMBIOS=0x20\n", 0x20},
      {"SMBIOS3=0x30\nSMBIOS=0x40\nSMBIOS=0x50\n", 0x40},
      // Lines are read 62 characters at a time; the rest of a longer line
      // is read as a line of its own.
      {std::string(62, 'A') + "SMBIOS=0x70\n", 0x70},
  };
  for (const Case &C : Cases) {
    EmulatedMachine E;
    E.machine.firmware.systabText = C.Text;
    E.Start();
    // Starts at -1, a value no case expects, so a lookup that never writes the address fails the
    // comparison.
    off_t Address = -1;
    EXPECT_EQ(GetSmbiosEntryAddressFromEfi(&Address), EFI_SUCCESS) << C.Text;
    EXPECT_EQ(Address, C.Expected) << C.Text;
  }
}

TEST(SystabFile, MissingEntryIsReportedAndFileAbsenceIsSilent) {
  EmulatedMachine E;
  E.machine.firmware.systabText = "ACPI20=0x7f7fc014\nSMBIOS3=0x7f000040\n";
  E.Start();
  off_t Address = -1;
  CaptureStderr();
  // A file without an SMBIOS= line has a code of its own, -2 as an unsigned 64-bit number, apart
  // from the EFI_NOT_FOUND of a machine with no file at all. The SMBIOS3= line does not count as
  // an entry.
  EXPECT_EQ(GetSmbiosEntryAddressFromEfi(&Address), 0xFFFFFFFFFFFFFFFEULL);
  EXPECT_EQ(GetCapturedStderr(), "/sys/firmware/efi/systab: SMBIOS entry point missing\n");

  EmulatedMachine None;
  None.machine.firmware.smbiosEntry = SmbiosEntry::None;
  None.Start();
  CaptureStderr();
  EXPECT_EQ(GetSmbiosEntryAddressFromEfi(&Address), EFI_NOT_FOUND);
  EXPECT_EQ(Address, 0);
  EXPECT_EQ(GetCapturedStderr(), "");
}

TEST(SystabFile, ProcFileIsTheFallback) {
  EmulatedMachine E;
  E.machine.firmware.smbiosEntry = SmbiosEntry::ProcSystab;
  E.Start();
  UINT32 Length = 0;
  UINT64 Address = 0;
  EXPECT_EQ(GetSmbiosTable(&Length, &Address), EFI_SUCCESS);
  // The expected place and length come from the running session, so this test holds wherever the
  // generated table is put.
  EXPECT_EQ(Address, E.session.TableAddress());
  EXPECT_EQ(Length, E.session.TableLength());
}

// Anchors placed by hand in an otherwise empty legacy area.
struct LegacyCase {
  const char *Name;
  // Each anchor is an offset from kelsim::kLegacyAreaBase and the bytes to put there; an empty
  // remainder of the area is assumed.
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Anchors;
  EFI_STATUS Status;
  // Address and Length are compared for failures too, where both must be 0.
  UINT64 Address;
  UINT32 Length;
};

TEST(LegacyScan, AnchorRules) {
  auto Sm = [](uint32_t Addr, uint16_t Len) { return kelsim::BuildEntryPoint32(Addr, Len, 4); };
  auto Sm3 = [](uint64_t Addr, uint32_t Len) { return kelsim::BuildEntryPoint64(Addr, Len); };
  auto Dmi = [](uint32_t Addr, uint16_t Len) { return kelsim::BuildDmiEntryPoint(Addr, Len, 4); };
  const LegacyCase Cases[] = {
      {"32-bit", {{0x100, Sm(0x1000, 0x80)}}, EFI_SUCCESS, 0x1000, 0x80},
      {"64-bit anywhere wins over a lower 32-bit",
       {{0x10, Sm(0x1000, 0x80)}, {0xFF00, Sm3(0x123456789ull, 70000)}},
       EFI_SUCCESS,
       0x123456789ull,
       70000},
      {"_SM3_ at 0xFFE0, the last place of the first pass",
       {{0xFFE0, Sm3(0x2345678ull, 0x90)}},
       EFI_SUCCESS,
       0x2345678ull,
       0x90},
      {"_SM3_ at 0xFFF0 is past it", {{0xFFF0, Sm3(0x2345678ull, 0x90)}}, EFI_NOT_FOUND, 0, 0},
      {"_SM_ at 0xFFF0 is not taken", {{0xFFF0, Bytes("_SM_")}}, EFI_NOT_FOUND, 0, 0},
      {"_DMI_ at 0xFFF0 is taken", {{0xFFF0, Dmi(0x2000, 0x40)}}, EFI_SUCCESS, 0x2000, 0x40},
      {"first match of the second pass",
       {{0x20, Dmi(0x3000, 0x10)}, {0x30, Sm(0x4000, 0x20)}},
       EFI_SUCCESS,
       0x3000,
       0x10},
      {"only 16-byte positions", {{0x108, Sm(0x1000, 0x80)}}, EFI_NOT_FOUND, 0, 0},
  };
  for (const LegacyCase &C : Cases) {
    EmulatedMachine E;
    E.machine.firmware.smbiosEntry = SmbiosEntry::None;
    E.Start();
    for (const auto &A : C.Anchors) E.Poke(kelsim::kLegacyAreaBase + A.first, A.second);
    UINT32 Length = 0;
    UINT64 Address = 0;
    EXPECT_EQ(GetSmbiosTable(&Length, &Address), C.Status) << C.Name;
    EXPECT_EQ(Address, C.Address) << C.Name;
    EXPECT_EQ(Length, C.Length) << C.Name;
  }
}

// The search goes by bytes and not by structure boundaries, so the signature may turn up inside an
// unrelated structure. The table's length bounds it: 25 bytes are enough for a structure at the
// start, 24 are not.
TEST(ToolTableSearch, SignatureAtAnyByteInsideTheTable) {
  const uint64_t Table = 0x200000;
  struct Case {
    const char *Name;
    std::vector<uint8_t> Bytes;
    EFI_STATUS Status;
  };
  std::vector<uint8_t> Tool(24, 0);
  // The signature sits four bytes into the structure, after the SMBIOS header of type, length and
  // handle.
  memcpy(Tool.data() + 4, "SKTT", 4);
  Tool[12] = 0xB2;
  std::vector<uint8_t> Padded = Tool;
  Padded.push_back(0);
  // A system information structure whose string set happens to hold "SKTT".
  std::vector<uint8_t> InText = {0x01, 0x1B, 0x01, 0x00};
  for (uint8_t C : Bytes(" text SKTT")) InText.push_back(C);
  // The text puts "SKTT" at offset 10, so a structure around it would begin at 6 and end at 30.
  // Growing the table to 40 bytes leaves room for all 24 bytes.
  InText.resize(40, 0);
  const Case Cases[] = {
      {"first structure, one byte to spare", Padded, EFI_SUCCESS},
      {"table of exactly 24 bytes", Tool, EFI_NOT_FOUND},
      {"inside another structure's strings", InText, EFI_SUCCESS},
  };
  for (const Case &C : Cases) {
    EmulatedMachine E;
    E.machine.firmware.smbiosEntry = SmbiosEntry::Legacy;
    E.Start();
    // The entry point gives the vector's exact size as the table length, so one byte more or less
    // in a case moves the end of the search. A 32-bit entry point carries that length in 16 bits,
    // hence the cast.
    E.Poke(0xF5A40, kelsim::BuildEntryPoint32(Table, (uint16_t)C.Bytes.size(), 1));
    E.Poke(Table, C.Bytes);
    SMBIOS_KELTOOL_TABLE Found;
    // Cleared first, so a matching signature below can only have come from the search.
    memset(&Found, 0, sizeof Found);
    EXPECT_EQ(GetKelSmbiosTable(&Found), C.Status) << C.Name;
    if (C.Status == EFI_SUCCESS) {
      EXPECT_EQ(Found.Signature, KELTOOL_SIGNATURE) << C.Name;
    }
  }
}

// The firmware's table address and length are checked before anything is
// copied: an address beyond what an offset carries, a range that wraps, and
// a table over 16 MiB are not found, and nothing is allocated for them; one of
// 16 MiB is copied.
TEST(ToolTableSearch, TablesOutOfReachOrTooLargeAreNotRead) {
  const struct {
    const char *Name;
    uint64_t Address;
    uint32_t Length;
    std::string Out, Err;
    EFI_STATUS Status = EFI_NOT_FOUND;
  } Cases[] = {
      {"address within its length of 2^64", 0xFFFFFFFFFFFFFFF0ull, 0x40, "",
       "/dev/mem: 0x40 bytes at 0xfffffffffffffff0 lie beyond the physical address space\n"},
      {"range past the largest offset", 0x7FFFFFFFFFFFFFF0ull, 0x40, "",
       "/dev/mem: 0x40 bytes at 0x7ffffffffffffff0 lie beyond the physical address space\n"},
      {"table of nearly 2 GiB", 0x200000, 0x7FFFFFF0,
       "SMBIOS structure table of 2147483632 bytes is larger than the 16777216 bytes this tool reads\n", ""},
      {"table past the end of memory", 0x200000000ull, 0x100, "", "mmap: Can't map beyond end of file /dev/mem\n"},
      {"table of 16 MiB and a byte", 0x200000, 0x1000001,
       "SMBIOS structure table of 16777217 bytes is larger than the 16777216 bytes this tool reads\n", ""},
      // At the limit the copy is asked for, and its allocation is the one that fails.
      {"table of 16 MiB", 0x200000, 0x1000000, "", "malloc: Cannot allocate memory\n", EFI_OUT_OF_RESOURCES},
  };
  for (const auto &C : Cases) {
    EmulatedMachine E;
    E.machine.firmware.smbiosEntry = SmbiosEntry::None;
    E.Start();
    E.Poke(0xF5A40, kelsim::BuildEntryPoint64(C.Address, C.Length));
    SMBIOS_KELTOOL_TABLE Found;
    CaptureStdout();
    CaptureStderr();
    // The legacy area's copy is the first allocation; a second, for the
    // table's copy, must not be tried.
    PoolFailAllocation(2);
    EXPECT_EQ(GetKelSmbiosTable(&Found), C.Status) << C.Name;
    PoolFailAllocation(0);
    EXPECT_EQ(GetCapturedStderr(), C.Err) << C.Name;
    EXPECT_EQ(GetCapturedStdout(), C.Out) << C.Name;
  }
}

TEST(ToolTableSearch, EveryEntryKindFindsTheGeneratedTable) {
  for (SmbiosEntry Kind :
       {SmbiosEntry::Systab, SmbiosEntry::ProcSystab, SmbiosEntry::Legacy, SmbiosEntry::Legacy64, SmbiosEntry::Dmi}) {
    EmulatedMachine E;
    E.machine.firmware.smbiosEntry = Kind;
    E.machine.firmware.swSmiPort = 0x1234B2;
    E.Start();
    SMBIOS_KELTOOL_TABLE Found;
    memset(&Found, 0, sizeof Found);
    ASSERT_EQ(GetKelSmbiosTable(&Found), EFI_SUCCESS) << (int)Kind;
    EXPECT_EQ(Found.SwSmiPort, 0x1234B2u);
    EXPECT_EQ(Found.MemoryAddress, 0x7E000000u);
    EXPECT_EQ(Found.MemorySize, 4124u);
  }
}

// The entry points announce one version and the table's largest
// structure; BIOS information is as long as its ROM-size byte says.
TEST(SmbiosImage, EntryPointsAgreeWithTheTable) {
  for (bool ToolTable : {true, false}) {
    kelsim::Firmware F;
    F.toolTable = ToolTable;
    std::vector<uint8_t> Table = kelsim::BuildSmbiosTable(F);
    // The largest structure, walked here by its length and its strings.
    size_t Largest = 0, Structures = 0;
    for (size_t At = 0; At < Table.size(); Structures++) {
      size_t End = At + Table[At + 1];
      while (Table[End] != 0 || Table[End + 1] != 0) End++;
      Largest = std::max(Largest, End + 2 - At);
      At = End + 2;
    }
    EXPECT_EQ(Structures, kelsim::CountSmbiosStructures(F));
    std::vector<uint8_t> E32 = kelsim::BuildEntryPoint32(0x1000, (uint32_t)Table.size(), (uint16_t)Structures,
                                                         kelsim::LargestSmbiosStructure(Table));
    std::vector<uint8_t> E64 = kelsim::BuildEntryPoint64(0x1000, (uint32_t)Table.size());
    EXPECT_EQ(E32[8] | E32[9] << 8, (int)Largest);
    EXPECT_EQ(std::vector<uint8_t>(E32.begin() + 6, E32.begin() + 8), std::vector<uint8_t>({3, 2}));
    EXPECT_EQ(E32[0x1E], 0x32);
    EXPECT_EQ(std::vector<uint8_t>(E64.begin() + 7, E64.begin() + 10), std::vector<uint8_t>({3, 2, 0}));
    // Type 0: ROM size 0xFF, so the extended size at 0x18 is inside it.
    EXPECT_EQ(Table[1], 0x1A);
    EXPECT_EQ(Table[9], 0xFF);
    EXPECT_EQ(Table[0x18] | Table[0x19] << 8, 0x20);
  }
}

TEST(MemChunk, RegularFileShorterThanTheRequest) {
  ScopedTempDir Dir;
  const std::string File = Dir.File("memory");
  const char *Path = File.c_str();
  WriteFile(File, "0123456789");

  void *Inside = mem_chunk(2, 8, Path);
  ASSERT_NE(Inside, nullptr);
  EXPECT_EQ(memcmp(Inside, "23456789", 8), 0);
  FreePool(Inside);

  CaptureStderr();
  EXPECT_EQ(mem_chunk(2, 9, Path), nullptr);
  EXPECT_EQ(GetCapturedStderr(), std::string("mmap: Can't map beyond end of file ") + Path + "\n");

  CaptureStdout();
  CaptureStderr();
  EXPECT_EQ(mem_chunk(0, 1, "/nonexistent/mem"), nullptr);
  EXPECT_EQ(GetCapturedStdout(), "Open /nonexistent/mem fail\n");
  EXPECT_EQ(GetCapturedStderr(), "/nonexistent/mem: No such file or directory\n");
}

// A failed mapping costs a message on stdout but not the result: the same bytes are then read from
// the device at the requested offset.
TEST(MemChunk, FallsBackToReadingWhenTheMappingFails) {
  EmulatedMachine E;
  E.machine.firmware.smbiosEntry = SmbiosEntry::None;
  E.machine.platform.failMmap = 1;
  E.Start();
  E.Poke(0xF0010, Bytes("_SM_"));
  CaptureStdout();
  void *Copy = mem_chunk(0xF0010, 4, DEV_MEM_PATH);
  EXPECT_EQ(GetCapturedStdout(), "mmap fail\n");
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(memcmp(Copy, "_SM_", 4), 0);
  FreePool(Copy);
}

TEST(MyRead, ShortFileIsAnUnexpectedEnd) {
  ScopedTempDir Dir;
  WriteFile(Dir.File("short"), "abc");
  int Fd = open(Dir.File("short").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(Fd, 0);
  UINT8 Buffer[8];
  CaptureStderr();
  EXPECT_EQ(myread(Fd, Buffer, 4, "probe"), -1);
  EXPECT_EQ(GetCapturedStderr(), "probe: Unexpected end of file\n");
  lseek(Fd, 0, SEEK_SET);
  EXPECT_EQ(myread(Fd, Buffer, 3, "probe"), 0);
  close(Fd);
}

} // namespace
