// SPDX-License-Identifier: MIT
// What the tool inside this process holds of the machine: the run lock and
// its mappings of physical memory. The tool drops them with calls that do
// not pass the seam (munmap, close), so they are looked up in the kernel's
// own account of this process.
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include "session.h"

namespace kelsim {

bool Session::RunLockHeld() const {
  if (runLockPath_.empty()) return false;
  // A fresh open is an open file description of its own, which the tool's
  // lock shuts out even inside this process.
  int Fd = open(runLockPath_.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return false;
  bool Held = flock(Fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(Fd);
  return Held;
}

std::string Session::RunLockText() const {
  std::string Text;
  int Fd = runLockPath_.empty() ? -1 : open(runLockPath_.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return Text;
  char Chunk[64];
  ssize_t Got;
  while ((Got = read(Fd, Chunk, sizeof Chunk)) > 0) Text.append(Chunk, (size_t)Got);
  close(Fd);
  return Text;
}

// The mappings of the memory file in this process other than the session's
// own mailbox mapping: those the tool made and has not undone.
static unsigned ToolMappings(ino_t Memory, const void *Own) {
  FILE *Maps = fopen("/proc/self/maps", "re");
  if (Maps == nullptr) return 0;
  unsigned Count = 0;
  char Line[4096];
  while (fgets(Line, sizeof Line, Maps) != nullptr) {
    uintmax_t Start = 0, End = 0, Offset = 0, Inode = 0;
    char Device[32];
    if (sscanf(Line, "%jx-%jx %*s %jx %31s %ju", &Start, &End, &Offset, Device, &Inode) == 5 &&
        Inode == (uintmax_t)Memory && Start != (uintmax_t)(uintptr_t)Own)
      Count++;
  }
  fclose(Maps);
  return Count;
}

void Session::NotePortRelease() {
  PortRelease Release;
  Release.lockHeld = RunLockHeld();
  Release.lockText = RunLockText();
  Release.memoryMappings = memoryFd_ >= 0 ? ToolMappings(memoryIno_, mailboxMapping_) : 0;
  portReleases.push_back(Release);
}

} // namespace kelsim
