// The platform seam inside kelsim: the system paths reach the run's files,
// ioperm is granted for the tool table's port, and `out` raises the SMI in
// the emulated firmware.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "baselibs.h"
#include "platform.h"
#include "session.h"

using kelsim::gSession;

namespace {

bool IsMemoryFile(int Fd) {
  struct stat A, B;
  return gSession != nullptr && fstat(Fd, &A) == 0 && stat(gSession->MemoryPath().c_str(), &B) == 0 &&
         A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

int OpenOrAbsent(const std::string &Path, int Flags) {
  if (Path.empty()) {
    errno = ENOENT;
    return -1;
  }
  return open(Path.c_str(), Flags);
}

} // namespace

int PlatformOpen(const char *Path, int Flags) {
  if (gSession == nullptr) return open(Path, Flags);
  if (strcmp(Path, DEV_MEM_PATH) == 0) {
    uint32_t Nth = ++gSession->devMemOpens;
    if (gSession->machine().platform.failDevMemOpen == Nth) {
      errno = EACCES;
      return -1;
    }
    return open(gSession->MemoryPath().c_str(), Flags);
  }
  if (strcmp(Path, SYSFS_SYSTAB_PATH) == 0) return OpenOrAbsent(gSession->SysfsSystabPath(), Flags);
  if (strcmp(Path, PROC_SYSTAB_PATH) == 0) return OpenOrAbsent(gSession->ProcSystabPath(), Flags);
  return open(Path, Flags);
}

void *PlatformMap(size_t Length, int Prot, int Flags, int Fd, off_t Offset) {
  if (IsMemoryFile(Fd)) {
    uint32_t Nth = ++gSession->devMemMaps;
    if (gSession->machine().platform.failMmap == Nth) {
      errno = EPERM;
      return MAP_FAILED;
    }
  }
  return mmap(nullptr, Length, Prot, Flags, Fd, Offset);
}

int PlatformIoperm(unsigned long From, unsigned long Num, int TurnOn) {
  if (gSession == nullptr || gSession->machine().platform.failIoperm) {
    errno = EPERM;
    return -1;
  }
  for (unsigned long Port = From; Port < From + Num && Port <= 0xFFFF; Port++) {
    if (TurnOn) {
      gSession->permittedPorts.insert((uint16_t)Port);
    } else {
      gSession->permittedPorts.erase((uint16_t)Port);
    }
  }
  return 0;
}

void PlatformOutSmi(UINT16 Port, UINT32 Service, UINT32 BufferAddress) {
  if (gSession == nullptr || gSession->permittedPorts.count(Port) == 0) {
    // What a CPU does with an I/O write the process has no permission for.
    signal(SIGSEGV, SIG_DFL);
    raise(SIGSEGV);
    return;
  }
  gSession->RaiseSmi(Port, Service, BufferAddress);
}
