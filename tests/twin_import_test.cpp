// SPDX-License-Identifier: MIT
// kelsim import --efivars and --smbios: a twin of a server with the
// server's own UEFI variables and SMBIOS structures, byte for byte; copies
// that are not what they should be are refused with the file, the entry and
// what is wrong, and nothing is written.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_harness.h"
#include "emulator/machine_codec.h"
#include "emulator/machine_file.h"
#include "emulator/smbios_image.h"
#include "kelsim/import_efivars.h"
#include "kelsim/twin_import.h"

namespace {

using namespace kelcfg_test;
using nlohmann::json;

const char kDmidecode[] = "/usr/sbin/dmidecode";
const char kEfibootmgr[] = "/usr/bin/efibootmgr";

std::string Lower(std::string S) {
  std::transform(S.begin(), S.end(), S.begin(), [](unsigned char C) { return (char)tolower(C); });
  return S;
}

std::string Bytes(const std::vector<uint8_t> &B) { return std::string(B.begin(), B.end()); }

kelsim::Machine Load(const std::string &Path) {
  kelsim::Machine M;
  std::string Error;
  EXPECT_TRUE(kelsim::LoadMachineFile(Path, M, Error)) << Error;
  return M;
}

// What efivarfs shows of a variable: its file name and its bytes.
std::string EfivarName(const kelsim::Variable &V) { return V.name + "-" + Lower(kelsim::GuidToText(V.guid)); }
std::string EfivarBytes(const kelsim::Variable &V) {
  std::string Out;
  for (int K = 0; K < 4; K++) Out += (char)(V.attributes >> (8 * K));
  return Out + Bytes(V.data);
}

// A copy of the machine's efivarfs made as a server's administrator makes
// one, by cp -r or tar under `kelsim exec`.
void CopyEfivars(const TestMachine &T, const std::vector<std::string> &Command) {
  std::vector<std::string> Argv = {KelsimPath(), "exec", "--machine", T.path(), "--"};
  Argv.insert(Argv.end(), Command.begin(), Command.end());
  ProcessResult R = RunProcess(Argv);
  ASSERT_EQ(R.status, 0) << R.err;
  ASSERT_EQ(R.out + R.err, "");
}

// dmidecode --dump-bin of the machine: by dmidecode itself under exec, as a
// server's administrator makes it, or as dmidecode lays it out.
std::string SmbiosDump(const TestMachine &T) {
  std::string Path = T.File("server.smbios");
  ProcessResult R =
      RunProcess({KelsimPath(), "exec", "--machine", T.path(), "--", kDmidecode, "--no-sysfs", "--dump-bin", Path});
  EXPECT_EQ(R.status, 0) << R.err;
  return Path;
}

std::vector<std::string> VariableFacts(const kelsim::Machine &M) {
  std::vector<std::string> Out;
  for (const kelsim::Variable &V : M.variables) {
    std::string B = EfivarBytes(V);
    Out.push_back(EfivarName(V) + " " + kelsim::BytesToHex(std::vector<uint8_t>(B.begin(), B.end())));
  }
  std::sort(Out.begin(), Out.end());
  return Out;
}

std::string DumpOf(const std::string &Machine) {
  ProcessResult R = RunProcess({KelsimPath(), "run", "--machine", Machine, "--", "-dump"});
  EXPECT_EQ(R.status, 0) << R.err;
  return R.out;
}

// A server with variables the dump does not show (a vendor's, a boot
// option's real device path), and values away from the defaults.
TestMachine Server() {
  TestMachine T = TestMachine::FromProfile("demo");
  json Doc = json::parse(ReadFile(T.path()));
  Doc["variables"].push_back({{"name", "ConOut"}, {"hex", "7f01040000"}, {"attributes", 7}});
  Doc["variables"].push_back({{"name", "VendorState"},
                              {"guid", "3F2A5C1E-0B7D-4E22-9A61-8C0D5E7F1B24"},
                              {"hex", "DEADBEEF00"},
                              {"attributes", 3}});
  WriteFile(T.path(), Doc.dump());
  EXPECT_EQ(T.Run({"-w", "ProcessorHyperThreading:0", "PlatformLang:fr-FR"}).status, 0);
  return T;
}

TEST(TwinSources, TheTwinHasTheServersDumpVariablesAndSmbiosStructures) {
  TestMachine T = Server();
  kelsim::Machine S = Load(T.path());
  const std::string Dump = T.File("server.dump"), Copy = T.File("efivars"), Tar = T.File("server-efivars.tar");
  WriteFile(Dump, DumpOf(T.path()));
  std::string Smbios = SmbiosDump(T);
  CopyEfivars(T, {"/bin/cp", "-r", "/sys/firmware/efi/efivars", Copy});
  // tar -C /sys/firmware/efi -cf server-efivars.tar efivars, in GNU's and
  // pax's formats.
  for (const char *Format : {"gnu", "pax"})
    CopyEfivars(T, {"/bin/tar", "--format", Format, "-C", "/sys/firmware/efi", "-cf", Tar + "." + Format, "efivars"});
  for (const std::string &Efivars : {Copy, Tar + ".gnu", Tar + ".pax"}) {
    std::string Twin = T.File("twin.json");
    ProcessResult R =
        RunProcess({KelsimPath(), "import", "--force", "--efivars", Efivars, "--smbios", Smbios, Dump, Twin});
    ASSERT_EQ(R.status, 0) << R.err;
    EXPECT_EQ(R.out + R.err, "");
    EXPECT_EQ(DumpOf(Twin), ReadFile(Dump)) << Efivars;
    kelsim::Machine M = Load(Twin);
    EXPECT_EQ(VariableFacts(M), VariableFacts(S)) << Efivars;
    ASSERT_TRUE(M.smbiosStructures.has_value());
    EXPECT_EQ(*M.smbiosStructures, kelsim::BuildSmbiosTable(S.firmware)) << Efivars;
    EXPECT_EQ(json::parse(ReadFile(Twin))["importedFrom"],
              json({{"dump", Dump}, {"efivars", Efivars}, {"smbios", Smbios}}));
    ProcessResult Show = RunProcess({KelsimPath(), "show", "--machine", Twin});
    EXPECT_EQ(Show.out.substr(0, Show.out.find("\n\n") + 2),
              "Imported from the dump " + Dump +
                  ": every default is the value the dump showed (a dump does not show defaults)\n"
                  "UEFI variables: the server's, from the copy " +
                  Efivars +
                  "\n"
                  "SMBIOS: the server's " +
                  std::to_string(kelsim::CountSmbiosStructures(kelsim::Firmware())) + " structures (" +
                  std::to_string(kelsim::BuildSmbiosTable(kelsim::Firmware()).size()) + " bytes), from " + Smbios +
                  "\n\n");
  }
  // The twin serves efibootmgr (its boot options' device paths and optional
  // data are the server's) and dmidecode, through sysfs and /dev/mem, as the
  // server did.
  for (const std::vector<std::string> &Tool :
       std::vector<std::vector<std::string>>{{kEfibootmgr, "-v"}, {kDmidecode}, {kDmidecode, "--no-sysfs"}}) {
    std::vector<std::string> A = {KelsimPath(), "exec", "--machine", T.path(), "--"}, B = A;
    B[3] = T.File("twin.json");
    A.insert(A.end(), Tool.begin(), Tool.end());
    B.insert(B.end(), Tool.begin(), Tool.end());
    ProcessResult Of = RunProcess(A), OfTwin = RunProcess(B);
    EXPECT_EQ(Of.status, 0) << Tool[0] << Of.err;
    EXPECT_EQ(OfTwin.status, 0) << Tool[0] << OfTwin.err;
    EXPECT_EQ(OfTwin.out, Of.out) << Tool[0];
    EXPECT_EQ(OfTwin.err, Of.err) << Tool[0];
    if (Tool[0] == kEfibootmgr) {
      EXPECT_NE(Of.out.find("MAC("), std::string::npos) << Of.out;
    }
  }
}

const char kGlobal[] = "-8be4df61-93ca-11d2-aa0d-00e098032b8c";

// dmidecode --dump-bin of Table: the 64-bit entry point at 0, the table at
// 0x20.
std::string DumpBin(const std::vector<uint8_t> &Table) {
  std::vector<uint8_t> Entry = kelsim::BuildEntryPoint64(0x20, (uint32_t)Table.size());
  Entry.resize(0x20, 0);
  return Bytes(Entry) + Bytes(Table);
}

// The same with the 32-bit entry point, as an SMBIOS 2 server gives it.
std::string DumpBin32(const std::vector<uint8_t> &Table, uint16_t Structures) {
  std::vector<uint8_t> Entry = kelsim::BuildEntryPoint32(0x20, (uint32_t)Table.size(), Structures);
  Entry.resize(0x20, 0);
  return Bytes(Entry) + Bytes(Table);
}

std::vector<uint8_t> KelsimTable() { return kelsim::BuildSmbiosTable(kelsim::Firmware()); }

// Hostile copies: each refused with its file, its entry and what is wrong,
// status 125, and no machine written.
TEST(TwinSources, HostileCopiesAreRefusedWithTheFileTheEntryAndTheProblem) {
  struct Entry {
    std::string name;
    std::string bytes;
  };
  const std::string Attr = std::string("\x07\0\0\0", 4);
  std::vector<uint8_t> NoTool = kelsim::BuildSmbiosTable([] {
    kelsim::Firmware F;
    F.toolTable = false;
    return F;
  }());
  std::vector<uint8_t> Past = KelsimTable(), NoEnd = KelsimTable(), Cut = KelsimTable();
  // The end-of-table structure, the last 6 bytes, made longer than what is
  // left, or cut inside its strings.
  const std::string EndAt = std::to_string(Past.size() - 6);
  Past[Past.size() - 6 + 1] = 0xFF;
  NoEnd.resize(NoEnd.size() - 6);
  Cut.pop_back();
  std::string BadSum = DumpBin(KelsimTable()), Elsewhere = DumpBin(KelsimTable());
  BadSum[5] ^= 1;
  // "_DXI_" at byte 16, the outer checksum made again.
  std::string NoAnchor = DumpBin32(KelsimTable(), 4);
  NoAnchor[17] = 'X';
  NoAnchor[4] = (char)(NoAnchor[4] + ('D' - 'X'));
  Elsewhere[16] = 0x40; // and the checksum made again
  Elsewhere[5] = (char)(Elsewhere[5] - 0x20);
  const struct {
    std::vector<Entry> efivars; // the files of a cp -r copy
    std::string smbios;         // the --smbios file, when not empty
    std::string where;          // after the copy's path
    std::string problem;
  } kCases[] = {
      {{{"Boot0001", Attr + "x"}}, "", ": Boot0001", "not a variable: its name is not of the form Name-GUID"},
      {{{"Boot0001-8be4df61-93ca-11d2-aa0d-00e098032b8", Attr + "x"}},
       "",
       ": Boot0001-8be4df61-93ca-11d2-aa0d-00e098032b8",
       "not a variable: its name is not of the form Name-GUID"},
      {{{std::string("Boot0001") + "-8be4df61-93ca-11d2-aa0d-00e098032bxc", Attr + "x"}},
       "",
       ": Boot0001-8be4df61-93ca-11d2-aa0d-00e098032bxc",
       "not a variable: its name is not of the form Name-GUID"},
      {{{std::string(41, 'N') + kGlobal, Attr + "x"}},
       "",
       ": " + std::string(41, 'N') + kGlobal,
       "the variable's name is not 1 to 40 printable ASCII characters, which a machine file holds"},
      {{{std::string("Short") + kGlobal, std::string("\x07\0", 2)}},
       "",
       std::string(": Short") + kGlobal,
       "holds 2 bytes, fewer than the 4 attribute bytes of a variable"},
      {{{std::string("Empty") + kGlobal, Attr}},
       "",
       std::string(": Empty") + kGlobal,
       "holds no data, which no variable of the firmware has (an empty variable is deleted)"},
      {{{std::string("Huge") + kGlobal, Attr + std::string(65537, 'x')}},
       "",
       std::string(": Huge") + kGlobal,
       "holds 65537 bytes of data, more than the 65536 a variable of the firmware can hold"},
      {{}, "", "", "holds no variable, which no copy of efivarfs does"},
      {{}, BadSum, "", "the entry point's checksum is wrong"},
      {{}, Elsewhere, "", "the entry point puts the table at 64, not at byte 32 where dmidecode --dump-bin writes it"},
      {{},
       "_SM4_ and more than thirty-two bytes of text",
       "",
       "not the output of dmidecode --dump-bin: no SMBIOS entry point (_SM_, _SM3_ or _DMI_) at its start"},
      {{},
       DumpBin(Past),
       "",
       "the structure at byte " + EndAt + " (type 127, 255 bytes) runs past the end of the table"},
      {{}, DumpBin(NoEnd), "", "the table has no end-of-table structure (type 127)"},
      {{}, DumpBin(Cut), "", "the structure at byte " + EndAt + " (type 127) has strings without their terminator"},
      {{}, DumpBin(NoTool), "", "the server publishes no tool table: KelCfg cannot run on it"},
      {{}, DumpBin32(NoTool, 3), "", "the server publishes no tool table: KelCfg cannot run on it"},
      {{}, NoAnchor, "", "the entry point's intermediate part (_DMI_ at byte 16) is missing or its checksum is wrong"},
  };
  for (const auto &C : kCases) {
    ScopedTempDir Dir;
    const std::string Dump = Dir.File("server.dump"), Copy = Dir.File("efivars"), Smbios = Dir.File("server.smbios"),
                      Twin = Dir.File("twin.json");
    WriteFile(Dump, "A = 0x1; ( 0x0 0x1 ) Box\n");
    std::vector<std::string> Argv = {KelsimPath(), "import"};
    if (C.smbios.empty()) {
      ASSERT_EQ(mkdir(Copy.c_str(), 0700), 0);
      for (const Entry &E : C.efivars) WriteFile(Copy + "/" + E.name, E.bytes);
      Argv.insert(Argv.end(), {"--efivars", Copy});
    } else {
      WriteFile(Smbios, C.smbios);
      Argv.insert(Argv.end(), {"--smbios", Smbios});
    }
    Argv.insert(Argv.end(), {Dump, Twin});
    ProcessResult R = RunProcess(Argv);
    std::string File = C.smbios.empty() ? Copy : Smbios;
    EXPECT_EQ(R.status, 125) << C.problem;
    EXPECT_EQ(R.out, "");
    EXPECT_EQ(R.err, "kelsim: " + File + C.where + ": " + C.problem + "; " + Twin + " was not written\n");
    EXPECT_NE(access(Twin.c_str(), F_OK), 0) << C.problem;
  }
}

// What a tar archive or a directory may hold besides variables: links,
// devices, directories inside, archives cut short or not archives at all.
TEST(TwinSources, HostileArchivesAndDirectoriesAreRefused) {
  ScopedTempDir Dir;
  const std::string Dump = Dir.File("server.dump"), Twin = Dir.File("twin.json"), Copy = Dir.File("efivars");
  WriteFile(Dump, "A = 0x1; ( 0x0 0x1 ) Box\n");
  ASSERT_EQ(mkdir(Copy.c_str(), 0700), 0);
  WriteFile(Copy + "/Timeout" + kGlobal, std::string("\x07\0\0\0\x05\0", 6));
  ASSERT_EQ(symlink("Timeout-8be4df61-93ca-11d2-aa0d-00e098032b8c", (Copy + "/Link" + kGlobal).c_str()), 0);
  ProcessResult Tar = RunProcess({"/usr/bin/env", "tar", "-C", Dir.path(), "-cf", Dir.File("link.tar"), "efivars"});
  ASSERT_EQ(Tar.status, 0) << Tar.err;
  std::string Whole = ReadFile(Dir.File("link.tar"));
  WriteFile(Dir.File("cut.tar"), Whole.substr(0, 512 * 3 + 100));
  WriteFile(Dir.File("text.tar"), std::string(2048, 'x'));
  const struct {
    std::string copy;
    std::string where;
    std::string problem;
  } kCases[] = {
      {Copy, "/Link" + std::string(kGlobal), "not a regular file, which efivarfs holds only"},
      {Dir.File("link.tar"), "efivars/Link" + std::string(kGlobal),
       "a tar entry of type '2' (a link, a device or another kind), which a copy of efivarfs does not hold"},
      {Dir.File("cut.tar"), "", ""},
      {Dir.File("text.tar"), "the header at byte 0",
       "a tar header whose checksum is wrong: not a tar archive, or a damaged one"},
  };
  for (const auto &C : kCases) {
    ProcessResult R = Kelsim({"import", "--efivars", C.copy, Dump, Twin});
    EXPECT_EQ(R.status, 125) << C.copy;
    EXPECT_EQ(R.out, "");
    if (!C.problem.empty()) {
      std::string Where = C.where.empty() ? "" : (C.where[0] == '/' ? C.where.substr(1) : C.where) + ": ";
      EXPECT_EQ(R.err, "kelsim: " + C.copy + ": " + Where + C.problem + "; " + Twin + " was not written\n");
    } else {
      EXPECT_NE(R.err.find("the archive ends inside"), std::string::npos) << R.err;
    }
    EXPECT_NE(access(Twin.c_str(), F_OK), 0) << C.copy;
  }
}

// Where the dump and the copy disagree (the copy made after a change), the
// lines are reported; --force keeps the copy's variables.
TEST(TwinSources, ADumpLineTheCopyDisagreesWithIsReported) {
  TestMachine T = Server();
  const std::string Dump = T.File("server.dump"), Copy = T.File("efivars"), Twin = T.File("twin.json");
  WriteFile(Dump, DumpOf(T.path()));
  ASSERT_EQ(T.Run({"-w", "PlatformLang:zh-CN"}).status, 0);
  CopyEfivars(T, {"/bin/cp", "-r", "/sys/firmware/efi/efivars", Copy});
  kelsim::Machine S = Load(T.path());
  size_t Line = 0, Number = 1;
  std::string Text = ReadFile(Dump);
  for (size_t At = 0; At < Text.size(); At = Text.find('\n', At) + 1, Number++)
    if (Text.compare(At, 15, "PlatformLang = ") == 0) Line = Number;
  ASSERT_NE(Line, 0u);
  const std::string Report = "kelsim: " + Dump + ":" + std::to_string(Line) +
                             ": the dump shows 'PlatformLang = fr-FR;(en-US;zh-CN;fr-FR)', the variables of " + Copy +
                             " give 'PlatformLang = zh-CN;(en-US;zh-CN;fr-FR)'\n";
  ProcessResult R = Kelsim({"import", "--efivars", Copy, Dump, Twin});
  EXPECT_EQ(R.status, 125);
  EXPECT_EQ(R.err, Report + "kelsim: import: the dump and " + Copy +
                       " disagree on 1 line; add --force to keep the copy's variables; " + Twin +
                       " was not written\n");
  EXPECT_NE(access(Twin.c_str(), F_OK), 0);
  R = Kelsim({"import", "--force", "--efivars", Copy, Dump, Twin});
  EXPECT_EQ(R.status, 0);
  EXPECT_EQ(R.err, Report + "kelsim: import: the dump and " + Copy +
                       " disagree on 1 line; the twin has the copy's variables (--force)\n");
  EXPECT_EQ(VariableFacts(Load(Twin)), VariableFacts(S));
}

// A server's mailbox where the emulated memory has no room for it is moved;
// the machine keeps the server's structures, serves the moved address, and
// says so.
TEST(TwinSources, AMailboxThatDoesNotFitIsMovedAndShowSaysSo) {
  kelsim::Firmware F;
  F.mailboxAddress = 0xFFFFF000;
  std::vector<uint8_t> Server = kelsim::BuildSmbiosTable(F);
  ScopedTempDir Dir;
  const std::string Dump = Dir.File("server.dump"), Smbios = Dir.File("server.smbios"), Twin = Dir.File("twin.json");
  WriteFile(Dump, "A = 0x1; ( 0x0 0x1 ) Box\n");
  WriteFile(Smbios, DumpBin32(Server, 4));
  ProcessResult R = Kelsim({"import", "--smbios", Smbios, Dump, Twin});
  ASSERT_EQ(R.status, 0) << R.err;
  kelsim::Machine M = Load(Twin);
  EXPECT_EQ(M.firmware.mailboxAddress, 0x7E000000u);
  EXPECT_EQ(*M.smbiosStructures, Server);
  EXPECT_EQ(DumpOf(Twin), "A = 0x1; ( 0x0 0x1 ) Box\n");
  ProcessResult Show = Kelsim({"show", "--machine", Twin});
  EXPECT_NE(Show.out.find("The server's tool table puts the mailbox at 0xFFFFF000, which does not fit the emulated "
                          "memory: the twin's is at 0x7E000000, and its tool table says so\n"),
            std::string::npos)
      << Show.out;
  if (access(kDmidecode, X_OK) == 0) {
    ProcessResult D = RunProcess({KelsimPath(), "exec", "--machine", Twin, "--", kDmidecode, "--no-sysfs",
                                  "--dump-bin", Dir.File("twin.smbios")});
    ASSERT_EQ(D.status, 0) << D.err;
    std::string Served = ReadFile(Dir.File("twin.smbios")).substr(0x20);
    std::vector<uint8_t> Moved = kelsim::BuildSmbiosTable(kelsim::Firmware());
    EXPECT_EQ(Served, Bytes(Moved));
  }
}

} // namespace
