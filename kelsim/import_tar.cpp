// SPDX-License-Identifier: MIT
// A tar archive of an efivars copy: ustar headers (GNU tar's and pax's
// forms of them), pax extended headers for long names and sizes, GNU long
// names. Every field is bounded; links, devices and what this reader does
// not know are refused rather than guessed at.
#include <string.h>

#include "import_efivars.h"

namespace kelsim {

namespace {

constexpr size_t kBlock = 512;
// No variable's path in a copy is longer.
constexpr size_t kMaxPath = 4096;

struct Header {
  std::string name;
  uint64_t size = 0;
  char type = 0;
};

bool AllZero(const uint8_t *B) {
  for (size_t K = 0; K < kBlock; K++)
    if (B[K] != 0) return false;
  return true;
}

std::string Field(const uint8_t *B, size_t At, size_t Length) {
  const char *P = (const char *)B + At;
  return std::string(P, strnlen(P, Length));
}

// An octal field: digits, optionally led by blanks and ended by NUL or
// blank. GNU tar's base-256 form is not needed for any variable.
bool Octal(const uint8_t *B, size_t At, size_t Length, uint64_t &Out) {
  size_t K = At, End = At + Length;
  while (K < End && B[K] == ' ') K++;
  size_t Digits = 0;
  for (Out = 0; K < End && B[K] >= '0' && B[K] <= '7'; K++, Digits++) Out = Out << 3 | (uint64_t)(B[K] - '0');
  for (; K < End; K++)
    if (B[K] != 0 && B[K] != ' ') return false;
  return Digits > 0 && Digits <= 21;
}

bool ReadHeader(const uint8_t *B, Header &H, std::string &Problem) {
  uint64_t Sum = 0, Stored = 0;
  for (size_t K = 0; K < kBlock; K++) Sum += (K >= 148 && K < 156) ? ' ' : B[K];
  if (!Octal(B, 148, 8, Stored) || Stored != Sum) {
    Problem = "a tar header whose checksum is wrong: not a tar archive, or a damaged one";
    return false;
  }
  if (memcmp(B + 257, "ustar", 5) != 0) {
    Problem = "a tar header of the old format without \"ustar\", which this reader does not take";
    return false;
  }
  if (!Octal(B, 124, 12, H.size)) {
    Problem = "a tar header whose size field is not an octal number";
    return false;
  }
  H.type = (char)B[156];
  std::string Prefix = memcmp(B + 257, "ustar\0", 6) == 0 ? Field(B, 345, 155) : "";
  H.name = (Prefix.empty() ? "" : Prefix + "/") + Field(B, 0, 100);
  return true;
}

// "LENGTH KEY=VALUE\n" records; path and size replace the header's.
bool ReadPax(const uint8_t *P, size_t Size, Header &Next, std::string &Problem) {
  size_t At = 0;
  while (At < Size) {
    size_t Length = 0, K = At;
    while (K < Size && P[K] >= '0' && P[K] <= '9' && Length <= Size) Length = Length * 10 + (P[K++] - '0');
    if (K == At || K >= Size || P[K] != ' ' || Length <= K - At || Length > Size - At || P[At + Length - 1] != '\n') {
      Problem = "a pax extended header that is not a list of LENGTH KEY=VALUE records";
      return false;
    }
    std::string Record((const char *)P + K + 1, At + Length - 1 - (K + 1));
    size_t Equals = Record.find('=');
    std::string Key = Record.substr(0, Equals), Value = Equals == std::string::npos ? "" : Record.substr(Equals + 1);
    if (Key == "path") Next.name = Value;
    if (Key == "size") {
      uint64_t N = 0;
      bool Digits = !Value.empty() && Value.size() <= 19 && Value.find_first_not_of("0123456789") == std::string::npos;
      for (char C : Value) N = N * 10 + (uint64_t)(C - '0');
      if (!Digits) {
        Problem = "a pax size that is not a number";
        return false;
      }
      Next.size = N;
    }
    At += Length;
  }
  return true;
}

// What an entry of type T is to a copy of efivarfs.
enum class Kind { File, Directory, PaxNext, PaxGlobal, LongName, Refused };

Kind KindOf(char T) {
  switch (T) {
  case '0':
  case '\0':
  case '7': return Kind::File;
  case '5': return Kind::Directory;
  case 'x': return Kind::PaxNext;
  case 'g': return Kind::PaxGlobal;
  case 'L': return Kind::LongName;
  default: return Kind::Refused;
  }
}

} // namespace

bool ReadEfivarsTar(const std::vector<uint8_t> &Archive, std::vector<EfivarsEntry> &Out, CopyProblem &Problem) {
  if (Archive.size() > kMaxEfivarsCopyBytes + (kMaxEfivarsCopyBytes >> 2)) {
    Problem = {"", "is larger than any copy of a firmware's variables"};
    return false;
  }
  size_t At = 0;
  Header Pending; // what a pax header or a long name says of the next entry
  bool HasPending = false;
  while (At + kBlock <= Archive.size() && !AllZero(&Archive[At])) {
    Header H;
    if (!ReadHeader(&Archive[At], H, Problem.problem)) {
      Problem.entry = "the header at byte " + std::to_string(At);
      return false;
    }
    if (HasPending) {
      if (!Pending.name.empty()) H.name = Pending.name;
      if (Pending.size != 0) H.size = Pending.size;
    }
    At += kBlock;
    if (H.size > Archive.size() - At) {
      Problem = {H.name, "the archive ends inside this entry's data"};
      return false;
    }
    const uint8_t *Data = &Archive[At];
    size_t Size = (size_t)H.size;
    At += (Size + kBlock - 1) / kBlock * kBlock;
    if (At > Archive.size()) At = Archive.size();
    Kind K = KindOf(H.type);
    bool Extension = K == Kind::PaxNext || K == Kind::LongName;
    if (!Extension) {
      HasPending = false;
      Pending = Header();
    }
    if ((K == Kind::PaxNext || K == Kind::LongName) && Size > kMaxPath + 512) {
      Problem = {H.name, "an extended header larger than any path of a copy needs"};
      return false;
    }
    if (K == Kind::PaxNext) {
      if (!ReadPax(Data, Size, Pending, Problem.problem)) {
        Problem.entry = H.name;
        return false;
      }
      HasPending = true;
    } else if (K == Kind::LongName) {
      Pending.name = std::string((const char *)Data, strnlen((const char *)Data, Size));
      HasPending = true;
    } else if (K == Kind::Refused) {
      Problem = {H.name, std::string("a tar entry of type '") + (H.type >= 0x20 && H.type < 0x7F ? H.type : '?') +
                             "' (a link, a device or another kind), which a copy of efivarfs does not hold"};
      return false;
    } else if (K == Kind::File) {
      if (H.name.empty() || H.name.back() == '/') {
        Problem = {H.name, "a file without a name"};
        return false;
      }
      Out.push_back({H.name, std::vector<uint8_t>(Data, Data + Size)});
    }
  }
  if (At + kBlock > Archive.size() && At != Archive.size()) {
    Problem = {"", At == 0 ? "not a tar archive: it ends inside its first header"
                           : "the archive ends inside the header at byte " + std::to_string(At)};
    return false;
  }
  if (HasPending) {
    Problem = {Pending.name, "the archive ends after an extended header, before its entry"};
    return false;
  }
  return true;
}

} // namespace kelsim
