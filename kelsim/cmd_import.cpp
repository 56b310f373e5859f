// SPDX-License-Identifier: MIT
// kelsim import: a server's twin, a machine file made from what `KelCfg
// -dump` printed on that server, and from copies of its UEFI variables and
// SMBIOS tables when given (twin_import.cpp puts it together).
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "commands.h"
#include "dump_cursor.h"
#include "import_efivars.h"
#include "operands.h"
#include "twin_import.h"

namespace kelsim {

namespace {

// A dump of a million setup items takes some 80 MB.
constexpr size_t kMaxDumpBytes = 256u << 20;
// dmidecode's entry point and the largest table the tool reads.
constexpr size_t kMaxSmbiosDumpBytes = 32 + (16u << 20);
// A tar of the largest copy, its headers included.
constexpr size_t kMaxTarBytes = kMaxEfivarsCopyBytes + (kMaxEfivarsCopyBytes >> 2);

int OpenInput(const std::string &Path, std::string &Error) {
  int Fd = Path == "-" ? dup(0) : open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) Error = Path + ": cannot open: " + strerror(errno);
  return Fd;
}

std::string TooLarge(const std::string &Path, size_t Limit, const char *WhatItIsNot) {
  return Path + ": is larger than " + std::to_string(Limit >> 20) + " MiB, which " + WhatItIsNot;
}

bool ReadWhole(const std::string &Path, size_t Limit, const char *WhatItIsNot, std::string &Text, std::string &Error) {
  int Fd = OpenInput(Path, Error);
  if (Fd < 0) return false;
  char Chunk[65536];
  for (;;) {
    ssize_t Got = read(Fd, Chunk, sizeof Chunk);
    if (Got < 0 && errno == EINTR) continue;
    if (Got <= 0 || Text.size() + (size_t)Got > Limit) {
      int Saved = errno;
      close(Fd);
      if (Got == 0) return true;
      Error = Got < 0 ? Path + ": cannot read: " + strerror(Saved) : TooLarge(Path, Limit, WhatItIsNot);
      return false;
    }
    Text.append(Chunk, (size_t)Got);
  }
}

bool ReadBytes(const std::string &Path, size_t Limit, const char *WhatItIsNot, std::vector<uint8_t> &Out,
               std::string &Error) {
  std::string Text;
  if (!ReadWhole(Path, Limit, WhatItIsNot, Text, Error)) return false;
  Out.assign(Text.begin(), Text.end());
  return true;
}

// A directory is a `cp -r` copy; anything else must be a tar archive of one.
bool ReadEfivars(const std::string &Path, std::vector<EfivarsEntry> &Out, std::string &Error) {
  struct stat St;
  CopyProblem Problem;
  bool Ok;
  if (stat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode)) {
    Ok = ReadEfivarsDirectory(Path, Out, Problem);
  } else {
    std::vector<uint8_t> Archive;
    if (!ReadBytes(Path, kMaxTarBytes, "no copy of a firmware's variables is", Archive, Error)) return false;
    Ok = ReadEfivarsTar(Archive, Out, Problem);
  }
  if (!Ok) Error = Path + ": " + (Problem.entry.empty() ? "" : Problem.entry + ": ") + Problem.problem;
  return Ok;
}

// The dump is read as it is imported, in chunks. What can be known of it
// at once, a file's size and whether it can be read at all, is told before
// the other files are read.
std::unique_ptr<DumpText> OpenDump(const std::string &Path, std::string &Error) {
  int Fd = OpenInput(Path, Error);
  if (Fd < 0) return nullptr;
  std::unique_ptr<DumpText> Dump(new DumpText(Fd, Path, kMaxDumpBytes));
  if (Dump->sizeHint() > kMaxDumpBytes) {
    Error = TooLarge(Path, kMaxDumpBytes, "no dump is");
    return nullptr;
  }
  DumpCursor(*Dump).AtEnd();
  Error = Dump->error();
  return Error.empty() ? std::move(Dump) : nullptr;
}

struct ImportOptions {
  bool force = false;
  std::string efivars, smbios;
  std::vector<std::string> files; // DUMP, MACHINE
};

int ReadImportOptions(const Command &Self, int argc, char **argv, ImportOptions &O) {
  enum { kForce = 1000, kEfivars, kSmbios };
  int Status = ReadOperands(
      Self, argc, argv, {{"force", false, kForce}, {"efivars", true, kEfivars}, {"smbios", true, kSmbios}},
      [&](int Id, const char *Value) {
        if (Id == kForce) O.force = true;
        if ((Id == kEfivars || Id == kSmbios) && Value[0] == '\0')
          return KelsimError(Misuse(Self, std::string(Id == kEfivars ? "--efivars" : "--smbios") + " takes a file"));
        if (Id == kEfivars) O.efivars = Value;
        if (Id == kSmbios) O.smbios = Value;
        return kGoOn;
      },
      [&](const char *Operand) {
        if (O.files.size() == 2)
          return KelsimError(Misuse(Self, std::string("one operand too many ('") + Operand + "')"));
        O.files.push_back(Operand);
        return kGoOn;
      });
  if (Status == kGoOn && (O.files.size() < 2 || O.files[0].empty() || O.files[1].empty()))
    return KelsimError(Misuse(Self, "it takes a DUMP file ('-' for standard input) and a MACHINE file"));
  return Status;
}

} // namespace

int CmdImport(const Command &Self, int argc, char **argv) {
  ImportOptions O;
  if (int Status = ReadImportOptions(Self, argc, argv, O); Status != kGoOn) return Status;
  const std::string &Dump = O.files[0], &Path = O.files[1];
  if (int Refused = RefuseExistingMachine(Path, O.force); Refused != kGoOn) return Refused;

  std::string Error;
  TwinSources S;
  std::unique_ptr<DumpText> Text = OpenDump(Dump, Error);
  if (!Text) return KelsimError(Error);
  S.dumpName = Dump == "-" ? "(standard input)" : Dump;
  S.dump = Text.get();
  S.efivarsName = O.efivars;
  S.smbiosName = O.smbios;
  S.force = O.force;
  S.machinePath = Path;
  if (!O.efivars.empty() && !ReadEfivars(O.efivars, S.efivars, Error))
    return KelsimError(Error + "; " + Path + " was not written");
  if (!O.smbios.empty() && !ReadBytes(O.smbios, kMaxSmbiosDumpBytes, "no SMBIOS dump is", S.smbios, Error))
    return KelsimError(Error + "; " + Path + " was not written");
  Machine M;
  std::vector<std::string> Lines;
  bool Made = MakeTwin(S, M, Lines);
  // The twin is made: its sources need not stay beside it while it is saved.
  S = TwinSources();
  Text.reset();
  for (const std::string &L : Lines) fprintf(stderr, "kelsim: %s\n", L.c_str());
  if (!Made) return kKelsimError;
  return SaveNewMachine(Path, O.force, M);
}

} // namespace kelsim
