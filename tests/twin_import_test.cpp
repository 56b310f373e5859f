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

// A `cp -r` of the machine's efivarfs, as the files efivarfs shows. Under
// `kelsim exec` that is the copy itself; written here, it holds without.
void WriteEfivarsCopy(const kelsim::Machine &M, const std::string &Dir) {
  ASSERT_EQ(mkdir(Dir.c_str(), 0700), 0);
  for (const kelsim::Variable &V : M.variables) WriteFile(Dir + "/" + EfivarName(V), EfivarBytes(V));
}

// dmidecode --dump-bin of the machine: by dmidecode itself under exec, as a
// server's administrator makes it, or as dmidecode lays it out.
std::string SmbiosDump(const TestMachine &T, const kelsim::Machine &M) {
  std::string Path = T.File("server.smbios");
  if (access(kDmidecode, X_OK) == 0) {
    ProcessResult R = RunProcess({KelsimPath(), "exec", "--machine", T.path(), "--", kDmidecode, "--no-sysfs",
                                  "--dump-bin", Path});
    EXPECT_EQ(R.status, 0) << R.err;
    return Path;
  }
  std::vector<uint8_t> Table = kelsim::BuildSmbiosTable(M.firmware);
  std::vector<uint8_t> Entry = kelsim::BuildEntryPoint64(0x20, (uint32_t)Table.size());
  Entry.resize(0x20, 0);
  WriteFile(Path, Bytes(Entry) + Bytes(Table));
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
  Doc["variables"].push_back({{"name", "Timeout"}, {"hex", "0500"}, {"attributes", 7}});
  Doc["variables"].push_back(
      {{"name", "VendorState"}, {"guid", "3F2A5C1E-0B7D-4E22-9A61-8C0D5E7F1B24"}, {"hex", "DEADBEEF00"}, {"attributes", 3}});
  WriteFile(T.path(), Doc.dump());
  EXPECT_EQ(T.Run({"-w", "ProcessorHyperThreading:0", "PlatformLang:fr-FR"}).status, 0);
  return T;
}

TEST(TwinSources, TheTwinHasTheServersDumpVariablesAndSmbiosStructures) {
  TestMachine T = Server();
  kelsim::Machine S = Load(T.path());
  const std::string Dump = T.File("server.dump"), Copy = T.File("efivars"), Tar = T.File("server-efivars.tar");
  WriteFile(Dump, DumpOf(T.path()));
  std::string Smbios = SmbiosDump(T, S);
  WriteEfivarsCopy(S, Copy);
  // tar -C /sys/firmware/efi -cf server-efivars.tar efivars, in GNU's and
  // pax's formats.
  for (const char *Format : {"gnu", "pax"}) {
    ProcessResult R = RunProcess({"/usr/bin/env", "tar", "--format", Format, "-C", T.dir(), "-cf", Tar + "." + Format, "efivars"});
    ASSERT_EQ(R.status, 0) << R.err;
  }
  for (const std::string &Efivars : {Copy, Tar + ".gnu", Tar + ".pax"}) {
    std::string Twin = T.File("twin.json");
    ProcessResult R = RunProcess({KelsimPath(), "import", "--force", "--efivars", Efivars, "--smbios", Smbios, Dump, Twin});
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
                  "UEFI variables: the server's, from the copy " + Efivars + "\n"
                  "SMBIOS: the server's 4 structures (202 bytes), from " + Smbios + "\n\n");
  }
  // The twin serves dmidecode as the server did.
  if (access(kDmidecode, X_OK) == 0) {
    ProcessResult A = RunProcess({KelsimPath(), "exec", "--machine", T.path(), "--", kDmidecode, "--no-sysfs"});
    ProcessResult B = RunProcess({KelsimPath(), "exec", "--machine", T.File("twin.json"), "--", kDmidecode, "--no-sysfs"});
    EXPECT_EQ(B.status, 0);
    EXPECT_EQ(B.out, A.out);
  }
}

}  // namespace
