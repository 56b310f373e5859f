// SPDX-License-Identifier: MIT
// Writes the seed corpora of the fuzz targets into DIR/TARGET/seed-*: what
// the tool and kelsim themselves write (batch-read outputs, -dump output,
// machine files, the catalogue areas and SMBIOS images the emulated firmware
// publishes), put in each target's input form, and a few answer scripts.
//
// Usage: fuzz_make_seeds DIR
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "baselibs.h"
#include "fuzz_run.h"
#include "emulator/machine_file.h"
#include "emulator/machine_save.h"
#include "profiles/profiles.h"

using namespace kelfuzz;

namespace {

// Builds each target's seeds by running the tool or the emulated firmware and packing the result
// in the byte layout that target parses. The directory named on the command line is kept here, and
// main must set it before the first WriteSeed. One function per target makes the contents, and
// WriteSeed stores them. The layouts are repeated here by hand, so a change to a target's input
// form has to be made in both places. Errors that are checked end the program with a nonzero
// status.
std::string gRoot;

// The mkdir results are ignored because the directories may exist already; a real failure shows
// when the file is opened. Only the last level of gRoot is created, so its parent must exist. A
// seed of the same name is overwritten.
void WriteSeed(const std::string &Target, const std::string &Name, const std::string &Bytes) {
  std::string Dir = gRoot + "/" + Target;
  mkdir(gRoot.c_str(), 0755);
  mkdir(Dir.c_str(), 0755);
  std::string Path = Dir + "/seed-" + Name;
  FILE *File = fopen(Path.c_str(), "wb");
  // fclose is checked as well, since buffered bytes may reach the disk, and fail to, only there.
  if (File == nullptr || fwrite(Bytes.data(), 1, Bytes.size(), File) != Bytes.size() || fclose(File) != 0) {
    perror(Path.c_str());
    exit(1);
  }
}

// The inverse of InputReader::Number, lowest byte first: Number(72, 4) gives 48 00 00 00 in hex.
// Higher bytes that do not fit are dropped, so a 2-byte length can describe at most 65535 bytes.
std::string Number(uint64_t Value, int Bytes) {
  std::string Out;
  for (int B = 0; B < Bytes; B++) Out.push_back((char)(Value >> (8 * B)));
  return Out;
}

kelsim::Machine Profile(const std::string &Name) {
  kelsim::Machine M;
  std::string Error;
  if (!kelsim::LoadProfile(Name, M, Error)) {
    fprintf(stderr, "%s\n", Error.c_str());
    exit(1);
  }
  return M;
}

// What the tool printed on standard output in one run.
std::string Printed(kelsim::Machine &M, const std::vector<std::string> &Args) {
  MemoryFile Capture;
  int Fd = open(Capture.path().c_str(), O_WRONLY);
  // Text already buffered belongs to the old standard output and must leave before descriptor 1 is
  // switched.
  fflush(stdout);
  int Saved = dup(1);
  dup2(Fd, 1);
  RunKelCfg(M, Args);
  // Without this flush, output still buffered by the run would go to the restored descriptor and
  // be absent from the capture.
  fflush(stdout);
  dup2(Saved, 1);
  close(Saved);
  close(Fd);
  return Capture.Contents();
}

// The batch read's output file for In.
std::string BatchRead(kelsim::Machine &M, const std::string &In) {
  MemoryFile Input(In), Output;
  // What the run prints is captured only to keep it off the terminal; the result is in the -o
  // file.
  Printed(M, {"-rf", Input.path(), "-o", Output.path()});
  return Output.Contents();
}

void ConfigFileSeeds() {
  kelsim::Machine M = MachineFrom(SmallMachineDocument());
  WriteSeed("config_file", "batch-read-all", BatchRead(M, ConfigNaming(M, true, true)));
  WriteSeed("config_file", "batch-read-specials", BatchRead(M, ConfigNaming(M, false, true)));
  WriteSeed("config_file", "dump", Printed(M, {"-dump"}));
}

// The catalogue target's form of the areas a machine's firmware publishes.
std::string CatalogueInput(kelsim::Machine &M) {
  // The order is that of the catalogue target's areas, and the index is also the area's bit in
  // Fails.
  static const uint32_t kTypes[] = {FD_AREA_TYPE_SETUP_ITEMS_NAME, FD_AREA_TYPE_SETUP_ITEMS_OPTION,
                                    FD_AREA_TYPE_SETUP_ITEMS_STRING, FD_AREA_TYPE_SETUP_ITEMS_ONEOF_STRING};
  kelsim::Session S;
  std::string Error;
  if (!S.Start(M, "", Error)) exit(1);
  std::string Areas[4];
  uint8_t Fails = 0;
  for (int A = 0; A < 4; A++) {
    const std::vector<uint8_t> *Area = S.CatalogueArea(kTypes[A]);
    // An area the firmware does not publish becomes a failing size query of length 0: without the
    // texts area (index 2), Fails is 4.
    if (Area == nullptr) Fails |= (uint8_t)(1 << A);
    if (Area != nullptr) Areas[A].assign(Area->begin(), Area->end());
  }
  std::string Out(1, (char)Fails);
  // Three lengths are enough because the last area takes the rest. With the flags byte and the
  // 8-byte candidate value, 15 bytes come before the areas.
  for (int A = 0; A < 3; A++) Out += Number(Areas[A].size(), 2);
  Out += Number(1, 8);
  for (const std::string &Area : Areas) Out += Area;
  return Out;
}

void CatalogueSeeds() {
  kelsim::Machine Small = MachineFrom(SmallMachineDocument());
  WriteSeed("catalogue", "small", CatalogueInput(Small));
  for (const char *Name : {"minimal", "synthetic:40"}) {
    kelsim::Machine M = Profile(Name);
    // The seed's name stops at the colon: synthetic:40 becomes synthetic, while minimal has none
    // and stays whole.
    WriteSeed("catalogue", std::string(Name).substr(0, std::string(Name).find(':')), CatalogueInput(M));
  }
}

// The physical address serves as the offset in the session's memory file. A short read ends the
// program, so no seed holds a partly filled image.
std::string ReadMemory(kelsim::Session &S, uint64_t Address, size_t Length) {
  std::string Bytes(Length, '\0');
  int Fd = open(S.MemoryPath().c_str(), O_RDONLY);
  if (Fd < 0 || pread(Fd, &Bytes[0], Length, (off_t)Address) != (ssize_t)Length) exit(1);
  close(Fd);
  return Bytes;
}

// One memory record: a 4-byte address, a 2-byte length, the bytes. For 32 bytes at 0xF0000 the
// head is 00 00 0F 00 20 00 in hex.
std::string MemoryWrite(uint64_t Address, const std::string &Bytes) {
  return Number(Address, 4) + Number(Bytes.size(), 2) + Bytes;
}

// Where the machine's entry point is: named by its systab, or the anchor of
// the legacy area.
uint64_t EntryPointOf(kelsim::Session &S) {
  // The lookup takes no session argument, so S is made the current one for this call and removed
  // right after it.
  kelsim::gSession = &S;
  off_t Address = 0;
  bool Efi = GetSmbiosEntryAddressFromEfi(&Address) == EFI_SUCCESS;
  kelsim::gSession = nullptr;
  if (Efi) return (uint64_t)Address;
  std::string Area = ReadMemory(S, 0xF0000, 0x10000);
  // Anchors lie on 16-byte boundaries. The first match from below wins, which matters because an
  // _SM_ entry point carries a _DMI_ anchor 16 bytes in.
  for (size_t P = 0; P + 16 <= Area.size(); P += 16) {
    if (Area.compare(P, 4, "_SM_") == 0 || Area.compare(P, 5, "_SM3_") == 0 || Area.compare(P, 5, "_DMI_") == 0)
      return 0xF0000 + P;
  }
  return 0;
}

void SmbiosSeeds() {
  static const char *const kKinds[] = {"systab", "proc-systab", "legacy", "legacy64", "dmi", "none"};
  for (int K = 0; K < 6; K++) {
    // The first byte is the index into kSmbiosEntries, so kKinds must keep the same order. The
    // second is 0 where memory records may follow and 1 before a systab text.
    std::string Head = {(char)K, (char)0};
    WriteSeed("smbios", kKinds[K], Head);
    if (kSmbiosEntries[K] == kelsim::SmbiosEntry::None) continue;
    // The image as the firmware laid it out, written over itself: the
    // entry point and the structure table, for the fuzzer to change.
    kelsim::Machine M;
    M.firmware.smbiosEntry = kSmbiosEntries[K];
    kelsim::Session S;
    std::string Error;
    if (!S.Start(M, "", Error)) exit(1);
    uint64_t Entry = EntryPointOf(S);
    std::string Image = MemoryWrite(Entry, ReadMemory(S, Entry, 32)) +
                        MemoryWrite(S.TableAddress(), ReadMemory(S, S.TableAddress(), S.TableLength()));
    WriteSeed("smbios", std::string(kKinds[K]) + "-image", Head + Image);
  }
  const std::pair<const char *, std::string> kTexts[] = {
      {"systab-decimal", "ACPI20=0x7f7fc014\nSMBIOS={SMBIOS_DEC}\n"},
      {"systab-octal", "SMBIOS={SMBIOS_OCT}\nMEMATTR=0x7a3b2018\n"},
      {"systab-long-line", std::string(70, 'A') + "=1\nSMBIOS={SMBIOS}\n"},
      {"systab-without-smbios", "ACPI20=0x7f7fc014\nSMBIOS3=0x7f000040\n"},
  };
  for (const auto &Text : kTexts) {
    std::string Input = {(char)0, (char)1};
    WriteSeed("smbios", Text.first, Input + Number(Text.second.size(), 2) + Text.second);
  }
  WriteSeed("smbios", "help", std::string{(char)2, (char)2});
}

// The uefi_data target's form of some of a machine's variables.
std::string VariablesInput(const kelsim::Machine &M, const std::vector<std::string> &Names) {
  std::string Out;
  for (const kelsim::Variable &V : M.variables) {
    bool Wanted = false;
    for (const std::string &N : Names) Wanted = Wanted || V.name.compare(0, N.size(), N) == 0;
    if (!Wanted) continue;
    for (int K = 5; K >= 0; K--) {
      if (V.name.compare(0, strlen(kUefiDataNames[K]), kUefiDataNames[K]) != 0) continue;
      Out.push_back((char)K);
      // Boot0001 has its number after the fourth character, read as hexadecimal: 1, stored as 01
      // 00.
      if (K == 1) Out += Number(strtoul(V.name.c_str() + 4, nullptr, 16), 2);
      break;
    }
    // A 0 stands for the standard attributes; others keep their low 8 bits. This and the data are
    // written even when no kind matched, so a wanted variable must begin with one of
    // kUefiDataNames.
    Out.push_back((char)(V.attributes == kelsim::kStandardAttributes ? 0 : V.attributes));
    Out += Number(V.data.size(), 2) + std::string(V.data.begin(), V.data.end());
  }
  return Out;
}

void UefiDataSeeds() {
  kelsim::Machine Demo = Profile("demo");
  WriteSeed("uefi_data", "demo", VariablesInput(Demo, {"Boot", "Uefi", "Legacy", "PlatformLang"}));
  WriteSeed("uefi_data", "boot", VariablesInput(Demo, {"Boot"}));
  WriteSeed("uefi_data", "groups", VariablesInput(Demo, {"UefiBootGroupOrder", "LegacyBootGroupOrder"}));
  WriteSeed("uefi_data", "language", VariablesInput(Demo, {"PlatformLang"}));
}

void AnswerSeeds() {
  // A byte choosing the runs (0: all of them), then steps: flags and the
  // fields they announce (answer_script.h).
  const std::string kAll(1, '\0');
  const std::string kShortSize = "\x01" + Number(72, 4);
  const std::string kNameChanged = "\x10" + Number(0, 2) + "\x01" + "X";
  const std::string kRefused = "\x02" + Number(0x8000000000000002ULL, 8);
  WriteSeed("value_answers", "as-served", kAll);
  // The leading byte 2 has only bit 1 set, so the target makes run 1 alone and its first chosen
  // answer gets the changed Size.
  WriteSeed("value_answers", "short-size", "\x02" + kShortSize);
  WriteSeed("value_answers", "name-changed", "\x04" + kNameChanged + kNameChanged);
  WriteSeed("value_answers", "refused", kAll + kRefused);
  const std::string kTooLong = "\x04" + Number(VARIABLE_DATA_MAX + 1, 8);
  const std::string kAttributes = "\x08" + Number(6, 4);
  // The length is given explicitly because the bytes contain a zero, at which a plain literal
  // would end.
  const std::string kDataChanged =
      "\x10" + Number(offsetof(VARIABLE_STRUCT, Variabledata), 2) + "\x04" + std::string("\xFF\xFF\x00\x01", 4);
  // A step with no flags uses up one answer and changes nothing; in data-changed it moves the two
  // changes to the second and third answers.
  const std::string kUnchanged(1, '\0');
  WriteSeed("variable_answers", "as-served", kAll);
  WriteSeed("variable_answers", "too-long", "\x01" + kTooLong + kTooLong);
  WriteSeed("variable_answers", "attributes", "\x04" + kAttributes);
  WriteSeed("variable_answers", "data-changed", "\x02" + kUnchanged + kDataChanged + kDataChanged);
  WriteSeed("variable_answers", "refused", "\x10" + kRefused + kRefused);
}

// A machine file as kelsim saves it.
std::string Saved(const kelsim::Machine &M) {
  // Saving replaces the file by rename, which a memory file's path cannot take, so a private
  // directory is used. mkdtemp writes the final name into this array.
  char Dir[] = "/tmp/kelcfg-seeds-XXXXXX";
  if (mkdtemp(Dir) == nullptr) exit(1);
  std::string Path = std::string(Dir) + "/machine.json", Error;
  if (!kelsim::SaveMachineFile(Path, M, Error)) {
    fprintf(stderr, "%s\n", Error.c_str());
    exit(1);
  }
  std::string Text = FileText(Path);
  unlink(Path.c_str());
  rmdir(Dir);
  return Text;
}

void MachineFileSeeds() {
  WriteSeed("machine_file", "demo", Saved(Profile("demo")));
  WriteSeed("machine_file", "minimal", Saved(Profile("minimal")));
  // Every part of a machine file that the profiles leave out.
  nlohmann::json Odd = nlohmann::json::parse(R"({
    "format": 1,
    "firmware": {"toolTable": true, "tableVersion": 2, "vendorType": 3, "swSmiPort": "0xB2",
                 "mailboxAddress": "0x7E000000", "mailboxSize": 8192, "smbiosEntry": "legacy64",
                 "systabText": "SMBIOS={SMBIOS_DEC}\n"},
    "items": [
      {"name": "Raw", "text": "Raw record", "record": {"opcode": 28, "dataType": 1, "values": [66, 1]}},
      {"name": "Wide", "kind": "orderedlist", "width": 8,
       "options": [{"value": "0xFFFFFFFFFFFFFFFF", "text": "Last"}, {"value": 1, "text": "First"}]},
      {"name": "Flag", "kind": "checkbox", "options": [0, 1], "default": 1, "value": 0}
    ],
    "areas": {"names": "52617700", "options": null, "texts": ""},
    "variables": [
      {"name": "Boot0001", "loadOption": {"attributes": 9, "description": "Disk", "devicePath": "7FFF0400",
                                          "optionalData": "00"}},
      {"name": "Data", "guid": "5C3A9E21-7B44-4D0E-A1F6-2E8D0B7C4A93", "attributes": 3, "readOnly": true,
       "hex": "00FF"},
      {"name": "UefiBootGroupOrder", "guid": "kel", "uint8": [5, 4]},
      {"name": "PlatformLangCodes", "ascii": "en-US"}
    ],
    "passwords": {"admin": {"hash": "$6$salt$abcdefghijklmnopqrstuv"}, "poweron": null},
    "flash": {"locked": true, "query": "unsupported"},
    "platform": {"failDevMemOpen": 2, "failMmap": 1, "failIoperm": true, "lockWaitSeconds": 1},
    "faults": [{"sub": 71, "nth": 2, "count": 0, "rc": "0x8000000000000007"},
               {"sub": 52, "answer": {"size": 4032, "areaSize": 1, "variableLen": "0xFFFFFFFFFFFFFFFF"}}]
  })");
  kelsim::Machine EveryPart;
  std::string Error;
  if (!kelsim::ParseMachine(Odd, "every part", EveryPart, Error)) {
    fprintf(stderr, "%s\n", Error.c_str());
    exit(1);
  }
  // The seed is the text saved from the parsed machine, not the literal above, so it has the form
  // kelsim itself writes.
  WriteSeed("machine_file", "every-part", Saved(EveryPart));
}

void CommandLineSeeds() {
  const std::vector<std::pair<const char *, std::vector<std::string>>> kLines = {
      {"none", {}},
      {"version", {"-v"}},
      {"help", {"-h"}},
      {"read", {"-r", "ProcessorPStates", "MemoryChannelInterleave", "SystemAssetTag"}},
      {"read-specials",
       {"-r", "BootOrder", "UefiBootGroupOrder", "LegacyBootGroupOrder", "PlatformLang", "PlatformLangCodes"}},
      {"write", {"-w", "ProcessorActiveCores:0x4", "PcieMmioHighBase:0x10000000000"}},
      {"write-list", {"-w", "MemoryChannelInterleave:3", "2", "1", "0", "ConsoleBaudRate:9600"}},
      {"write-specials",
       {"-w", "BootOrder:0001", "0000", "UefiBootGroupOrder:ODD", "HDD", "USB_DISK", "USB_ODD", "PXE", "OTHERS",
        "PlatformLang:fr-FR"}},
      {"password", {"-w", "admin_password"}},
      {"dump", {"-dump"}},
      {"setdefault", {"-setdefault"}},
      {"lock", {"-lock"}},
      {"unlock", {"-unlock"}},
      {"batch-read", {"-rf", "in.cfg", "-o", "out.cfg"}},
      {"batch-read-stdout", {"-rf", "in.cfg"}},
      {"batch-write", {"-wf", "in.cfg"}},
  };
  for (const auto &Line : kLines) {
    std::string Joined;
    // Zero bytes go between arguments only: a trailing one would be read back as an extra empty
    // argument. The separator is built with a count because a literal holding just a zero byte
    // would add nothing. The line without arguments gives an empty seed, which the target reads as
    // no arguments.
    for (size_t K = 0; K < Line.second.size(); K++) Joined += (K ? std::string(1, '\0') : "") + Line.second[K];
    WriteSeed("command_line", Line.first, Joined);
  }
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: fuzz_make_seeds DIR\n");
    return 2;
  }
  gRoot = argv[1];
  // No fuzzing engine calls LLVMFuzzerInitialize in this program, so standard input is replaced
  // here, before the seed functions run the tool.
  InitializeFuzzing();
  ConfigFileSeeds();
  CatalogueSeeds();
  SmbiosSeeds();
  UefiDataSeeds();
  AnswerSeeds();
  MachineFileSeeds();
  CommandLineSeeds();
  return 0;
}
