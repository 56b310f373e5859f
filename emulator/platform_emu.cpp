// SPDX-License-Identifier: MIT
// The platform seam inside kelsim: the tool's platform calls carry out what
// the session decides, and `out` raises the SMI in the emulated firmware.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>

#include "platform.h"
#include "session.h"

using kelsim::gSession;
using kelsim::SystemPath;

int PlatformOpen(const char *Path, int Flags, mode_t Mode) {
  SystemPath P = gSession != nullptr ? gSession->ResolveSystemPath(Path) : SystemPath();
  switch (P.kind) {
  case SystemPath::Redirected: return open(P.file.c_str(), Flags & ~P.dropFlags, Mode);
  case SystemPath::Failed: errno = P.error; return -1;
  case SystemPath::NotOurs: break;
  }
  return open(Path, Flags, Mode);
}

void *PlatformMap(size_t Length, int Prot, int Flags, int Fd, off_t Offset) {
  struct stat File;
  int Error = gSession != nullptr && fstat(Fd, &File) == 0 ? gSession->MapFile(File, (uint64_t)Offset, Length) : 0;
  if (Error != 0) {
    errno = Error;
    return MAP_FAILED;
  }
  return mmap(nullptr, Length, Prot, Flags, Fd, Offset);
}

void PlatformLockPause(UINT32 Milliseconds) {
  uint64_t Nanoseconds = (uint64_t)Milliseconds * 1000000;
  if (gSession != nullptr) {
    Nanoseconds = gSession->LockPauseNanoseconds(Nanoseconds);
    gSession->lockPausedNanoseconds += Nanoseconds;
  }
  struct timespec Left = {(time_t)(Nanoseconds / 1000000000), (long)(Nanoseconds % 1000000000)};
  while (nanosleep(&Left, &Left) != 0 && errno == EINTR) {
  }
}

int PlatformIoperm(unsigned long From, unsigned long Num, int TurnOn) {
  if (gSession != nullptr && TurnOn == 0 && gSession->AnyPortPermitted()) gSession->NotePortRelease();
  int Error = gSession != nullptr ? gSession->SetPortPermission(From, Num, TurnOn != 0) : EPERM;
  if (Error != 0) {
    errno = Error;
    return -1;
  }
  return 0;
}

void PlatformOutSmi(UINT16 Port, UINT32 Service, UINT32 BufferAddress) {
  if (gSession == nullptr || !gSession->PortPermitted(Port, 1)) {
    // What a CPU does with an I/O write the process has no permission for.
    signal(SIGSEGV, SIG_DFL);
    raise(SIGSEGV);
    return;
  }
  gSession->RaiseSmi(Port, Service, BufferAddress);
}
