// SPDX-License-Identifier: MIT
// kelsim import: a server's twin, a machine file made from what `KelCfg
// -dump` printed on that server.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "commands.h"
#include "dump_import.h"
#include "emulator/machine_file.h"
#include "operands.h"
#include "twin_check.h"

namespace kelsim {

namespace {

// A dump of a million setup items takes some 80 MB.
constexpr size_t kMaxDumpBytes = 256u << 20;
// Enough to see what is wrong; a file that is no dump at all would fill
// the screen.
constexpr size_t kProblemsShown = 20;

bool ReadDump(const std::string &Path, std::string &Text, std::string &Error) {
  int Fd = Path == "-" ? dup(0) : open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) {
    Error = Path + ": cannot open: " + strerror(errno);
    return false;
  }
  char Chunk[65536];
  for (;;) {
    ssize_t Got = read(Fd, Chunk, sizeof Chunk);
    if (Got < 0 && errno == EINTR) continue;
    if (Got <= 0 || Text.size() + (size_t)Got > kMaxDumpBytes) {
      int Saved = errno;
      close(Fd);
      if (Got == 0) return true;
      Error = Path + (Got < 0 ? std::string(": cannot read: ") + strerror(Saved)
                              : ": is larger than " + std::to_string(kMaxDumpBytes >> 20) + " MiB, which no dump is");
      return false;
    }
    Text.append(Chunk, (size_t)Got);
  }
}

int ReportProblems(const std::string &Dump, const std::string &Machine, const std::vector<DumpProblem> &Problems) {
  for (size_t K = 0; K < Problems.size() && K < kProblemsShown; K++)
    fprintf(stderr, "kelsim: %s:%zu: %s\n", Dump.c_str(), Problems[K].line, Problems[K].problem.c_str());
  if (Problems.size() > kProblemsShown)
    fprintf(stderr, "kelsim: %s: and %zu more lines like these\n", Dump.c_str(), Problems.size() - kProblemsShown);
  std::string Lines = Problems.size() == 1 ? "1 line" : std::to_string(Problems.size()) + " lines";
  return KelsimError("import: " + Lines + " of " + Dump + " cannot be read as KelCfg -dump output; " + Machine +
                     " was not written");
}

} // namespace

int CmdImport(const Command &Self, int argc, char **argv) {
  bool Force = false;
  std::vector<std::string> Files; // DUMP, MACHINE
  if (int Status = ReadTwoFiles(Self, argc, argv, "force", Force,
                                "it takes a DUMP file ('-' for standard input) and a MACHINE file", Files);
      Status != kGoOn)
    return Status;
  const std::string &Dump = Files[0], &Path = Files[1];
  if (int Refused = RefuseExistingMachine(Path, Force); Refused != kGoOn) return Refused;

  std::string Text, Error;
  if (!ReadDump(Dump, Text, Error)) return KelsimError(Error);
  std::string Name = Dump == "-" ? "(standard input)" : Dump;
  nlohmann::json Doc;
  std::vector<DumpProblem> Problems;
  if (!ImportDump(Text, Name, Doc, Problems)) return ReportProblems(Name, Path, Problems);
  Machine M;
  if (!ParseOwnedMachine(Doc, "the twin of " + Name, M, Error)) return KelsimError(Error);
  if (!CheckTwin(M, Error))
    return KelsimError(Name + ": KelCfg cannot have printed this dump: " + Error + "; " + Path + " was not written");
  return SaveNewMachine(Path, Force, M);
}

} // namespace kelsim
