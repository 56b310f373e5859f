// SPDX-License-Identifier: MIT
#include "bounded_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace kelapply {

namespace {

bool ReadAll(int Fd, const std::string &Shown, std::string &Out, std::string &Error) {
  if (Fd < 0) {
    Error = "cannot read " + Shown + ": " + strerror(errno);
    return false;
  }
  Out.clear();
  char Chunk[65536];
  for (;;) {
    ssize_t Got = read(Fd, Chunk, sizeof Chunk);
    if (Got < 0 && errno == EINTR) continue;
    if (Got < 0) {
      Error = "cannot read " + Shown + ": " + strerror(errno);
      break;
    }
    if (Got == 0) {
      close(Fd);
      return true;
    }
    if (Out.size() + (size_t)Got > kFileLimit) {
      Error = Shown + " is larger than 16 MiB";
      break;
    }
    Out.append(Chunk, (size_t)Got);
  }
  close(Fd);
  return false;
}

std::string Private(const char *Name) { return std::string(Name) + " in the private directory"; }

} // namespace

bool ReadBoundedFile(const std::string &Path, std::string &Out, std::string &Error) {
  return ReadAll(open(Path.c_str(), O_RDONLY | O_CLOEXEC), Path, Out, Error);
}

bool ReadBoundedFileAt(int Dir, const char *Name, std::string &Out, std::string &Error) {
  return ReadAll(openat(Dir, Name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC), Private(Name), Out, Error);
}

// O_EXCL: the private directory holds nothing that a file could replace.
bool WriteNewFileAt(int Dir, const char *Name, const std::string &Text, std::string &Error) {
  int Fd = openat(Dir, Name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  size_t Done = 0;
  while (Fd >= 0 && Done < Text.size()) {
    ssize_t Put = write(Fd, Text.data() + Done, Text.size() - Done);
    if (Put < 0 && errno == EINTR) continue;
    if (Put <= 0) break;
    Done += (size_t)Put;
  }
  bool Ok = Fd >= 0 && Done == Text.size();
  if (Fd >= 0 && close(Fd) != 0) Ok = false;
  if (!Ok) Error = "cannot write " + Private(Name) + ": " + strerror(errno);
  return Ok;
}

} // namespace kelapply
