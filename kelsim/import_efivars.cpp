// SPDX-License-Identifier: MIT
// A copy of efivarfs as efivarfs shows it: one file per variable, named
// Name-GUID, holding the 4 attribute bytes and the data. A copy holds
// nothing else, and nothing of it is trusted.
#include "import_efivars.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "emulator/machine_codec.h"

namespace kelsim {

namespace {

// Reads a copied directory into memory and turns such files into variables sorted by name and
// GUID. ReadEfivarsDirectory sorts the file names and has ReadEntry read each file against a
// running total; EfivarsToVariables has ReadVariable split each entry's name and bytes, and
// refuses a variable that occurs twice. Both stop at the first fault and return false, with
// CopyProblem telling the entry, or "" when the fault lies with the copy as a whole. Out may by
// then hold the entries before the fault, so a caller must go by the result.
constexpr size_t kGuidChars = 36;
constexpr size_t kMaxVariableName = 40; // what a machine file holds
constexpr size_t kAttributeBytes = 4;

// Directories do not count: a/X-GUID and b/X-GUID name one variable, and EfivarsToVariables
// refuses the pair.
std::string BaseName(const std::string &Path) {
  size_t Slash = Path.rfind('/');
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

bool IsNameChar(char C) { return C >= 0x20 && C <= 0x7E && C != '/'; }

bool ReadVariable(const EfivarsEntry &E, Variable &V, std::string &Problem) {
  std::string File = BaseName(E.path);
  // The shortest name has 38 characters: one of name, the dash and 36 of GUID. The length is
  // tested first, as the subtractions after it would wrap on a shorter one. The split is counted
  // from the end because the GUID, and perhaps the name, holds dashes of its own.
  if (File.size() < kGuidChars + 2 || File[File.size() - kGuidChars - 1] != '-' ||
      !ParseGuidText(File.substr(File.size() - kGuidChars), V.guid)) {
    Problem = "not a variable: its name is not of the form Name-GUID";
    return false;
  }
  V.name = File.substr(0, File.size() - kGuidChars - 1);
  if (V.name.size() > kMaxVariableName || !std::all_of(V.name.begin(), V.name.end(), IsNameChar)) {
    Problem = "the variable's name is not 1 to 40 printable ASCII characters, which a machine file holds";
    return false;
  }
  if (E.bytes.size() < kAttributeBytes) {
    Problem = "holds " + std::to_string(E.bytes.size()) + " bytes, fewer than the 4 attribute bytes of a variable";
    return false;
  }
  if (E.bytes.size() == kAttributeBytes) {
    Problem = "holds no data, which no variable of the firmware has (an empty variable is deleted)";
    return false;
  }
  if (E.bytes.size() - kAttributeBytes > kMaxImportedVariableBytes) {
    Problem = "holds " + std::to_string(E.bytes.size() - kAttributeBytes) + " bytes of data, more than the " +
              std::to_string(kMaxImportedVariableBytes) + " a variable of the firmware can hold";
    return false;
  }
  // Lowest byte first: 07 00 00 00 gives 7. Each byte is widened before its shift, since a top
  // byte of 0x80 or more would overflow a signed int.
  V.attributes =
      (uint32_t)E.bytes[0] | (uint32_t)E.bytes[1] << 8 | (uint32_t)E.bytes[2] << 16 | (uint32_t)E.bytes[3] << 24;
  V.data.assign(E.bytes.begin() + kAttributeBytes, E.bytes.end());
  return true;
}

// A file of the copy, read to its end, however large it says it is.
bool ReadEntry(int Dir, const char *Name, size_t &Total, std::vector<uint8_t> &Out, std::string &Problem) {
  // O_NOFOLLOW turns a symbolic link into ELOOP, and O_NONBLOCK keeps a FIFO from holding up the
  // open. The type is then checked on the open descriptor, so it is that of the very file read
  // below.
  int Fd = openat(Dir, Name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat St;
  if (Fd < 0 || fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
    Problem = Fd < 0 && errno != ELOOP ? std::string("cannot open: ") + strerror(errno)
                                       : "not a regular file, which efivarfs holds only";
    if (Fd >= 0) close(Fd);
    return false;
  }
  uint8_t Chunk[16384];
  for (;;) {
    ssize_t N = read(Fd, Chunk, sizeof Chunk);
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) Problem = std::string("cannot read: ") + strerror(errno);
    if (N <= 0) break;
    Out.insert(Out.end(), Chunk, Chunk + N);
    Total += (size_t)N;
    // Stops without setting Problem: ReadVariable refuses the oversized entry later, and the
    // caller checks Total. Out passes its limit by less than one chunk.
    if (Out.size() > kAttributeBytes + kMaxImportedVariableBytes || Total > kMaxEfivarsCopyBytes) break;
  }
  close(Fd);
  // End of file leaves Problem as it came, so it must be passed in empty.
  return Problem.empty();
}

} // namespace

bool ReadEfivarsDirectory(const std::string &Path, std::vector<EfivarsEntry> &Out, CopyProblem &Problem) {
  int Dir = open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Once fdopendir succeeds, the descriptor belongs to Listing and closedir closes it; if it
  // fails, Dir must be closed here.
  DIR *Listing = Dir < 0 ? nullptr : fdopendir(Dir);
  if (Listing == nullptr) {
    Problem = {"", std::string("cannot read the directory: ") + strerror(errno)};
    if (Dir >= 0) close(Dir);
    return false;
  }
  std::vector<std::string> Names;
  while (const struct dirent *E = readdir(Listing))
    if (strcmp(E->d_name, ".") != 0 && strcmp(E->d_name, "..") != 0) Names.push_back(E->d_name);
  // readdir promises no order; sorting makes the entries, and the fault met first, the same for
  // the same copy.
  std::sort(Names.begin(), Names.end());
  size_t Total = 0;
  bool Ok = true;
  for (const std::string &Name : Names) {
    EfivarsEntry Entry{Name, {}};
    if (!(Ok = ReadEntry(dirfd(Listing), Name.c_str(), Total, Entry.bytes, Problem.problem))) {
      Problem.entry = Name;
      break;
    }
    if (Total > kMaxEfivarsCopyBytes) {
      Problem = {"", "holds more than the " + std::to_string(kMaxEfivarsCopyBytes >> 20) +
                         " MiB a firmware's variables take"};
      Ok = false;
      break;
    }
    Out.push_back(std::move(Entry));
  }
  closedir(Listing);
  return Ok;
}

bool EfivarsToVariables(const std::vector<EfivarsEntry> &Entries, std::vector<Variable> &Out, CopyProblem &Problem) {
  std::set<std::string> Seen;
  for (const EfivarsEntry &E : Entries) {
    Variable V;
    if (!ReadVariable(E, V, Problem.problem)) {
      Problem.entry = E.path;
      return false;
    }
    // The key is made from the parsed GUID, not from the file's name, so two spellings of one GUID
    // count as the same variable.
    if (!Seen.insert(V.name + "-" + GuidToText(V.guid)).second) {
      Problem = {E.path, "the copy holds this variable twice"};
      return false;
    }
    Out.push_back(std::move(V));
  }
  // Names compare byte by byte: Boot0001 comes before BootOrder, as '0' is less than 'O'.
  std::stable_sort(Out.begin(), Out.end(), [](const Variable &A, const Variable &B) {
    return A.name != B.name ? A.name < B.name : GuidToText(A.guid) < GuidToText(B.guid);
  });
  return true;
}

} // namespace kelsim
