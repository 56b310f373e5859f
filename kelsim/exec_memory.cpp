// SPDX-License-Identifier: MIT
// Reading and writing the traced program's memory.
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "exec_tracer.h"

namespace kelsim {

namespace {

constexpr uint64_t kPage = 4096;

} // namespace

bool ReadTracee(Tracee &T, uint64_t Address, void *Buffer, size_t Length) {
  return T.memFd >= 0 && pread(T.memFd, Buffer, Length, (off_t)Address) == (ssize_t)Length;
}

bool WriteTracee(Tracee &T, uint64_t Address, const void *Buffer, size_t Length) {
  return T.memFd >= 0 && pwrite(T.memFd, Buffer, Length, (off_t)Address) == (ssize_t)Length;
}

// Page by page, so that a short string at the end of a mapping is read.
bool ReadTraceeString(Tracee &T, uint64_t Address, size_t Max, std::string &Out) {
  Out.clear();
  while (Out.size() <= Max) {
    char Chunk[kPage];
    size_t Length = (size_t)(kPage - Address % kPage);
    if (!ReadTracee(T, Address, Chunk, Length)) return false;
    const char *End = (const char *)memchr(Chunk, '\0', Length);
    Out.append(Chunk, End != nullptr ? (size_t)(End - Chunk) : Length);
    if (End != nullptr) return Out.size() <= Max;
    Address += Length;
  }
  return false;
}

bool StatTraceeFd(Tracee &T, long long Fd, struct stat &Out) {
  if (Fd < 0 || Fd > 0x7FFFFFFF) return false;
  std::string Link = "/proc/" + std::to_string(T.pid) + "/fd/" + std::to_string(Fd);
  return stat(Link.c_str(), &Out) == 0;
}

} // namespace kelsim
