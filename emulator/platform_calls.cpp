// SPDX-License-Identifier: MIT
// The tool's platform calls on the emulated machine: which paths are the
// machine's, which mappings and port permissions it grants, and the
// platform faults of its machine file.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include "baselibs.h"
#include "platform.h"
#include "session.h"

namespace kelsim {

namespace {

// The run's memory files are reached through /proc/PID/fd/N, a link by
// design, and keep their contents whatever flags the real path would
// ignore.
constexpr int kMemoryFileDroppedFlags = O_TRUNC | O_NOFOLLOW;

SystemPath RedirectTo(const std::string &File, int DropFlags = kMemoryFileDroppedFlags) {
  SystemPath P;
  // A machine without the file answers as a system without it does.
  P.kind = File.empty() ? SystemPath::Failed : SystemPath::Redirected;
  P.file = File;
  P.dropFlags = DropFlags;
  P.error = File.empty() ? ENOENT : 0;
  return P;
}

} // namespace

SystemPath Session::ResolveSystemPath(const std::string &Path) {
  if (Path == DEV_MEM_PATH) {
    if (machine_->platform.failDevMemOpen == ++devMemOpens_) {
      SystemPath P;
      P.kind = SystemPath::Failed;
      P.error = EACCES;
      return P;
    }
    return RedirectTo(memoryPath_);
  }
  if (Path == SYSFS_SYSTAB_PATH) return RedirectTo(sysfsSystabPath_);
  if (Path == PROC_SYSTAB_PATH) return RedirectTo(procSystabPath_);
  // Beside the machine file the lock is a plain file, opened as the real one.
  if (Path == RUN_LOCK_PATH) return RedirectTo(runLockPath_, runLockFd_ >= 0 ? kMemoryFileDroppedFlags : 0);
  return SystemPath();
}

int Session::MapFile(const struct stat &File, uint64_t Offset, uint64_t Length) {
  if (memoryFd_ < 0 || File.st_dev != memoryDev_ || File.st_ino != memoryIno_) return 0;
  if (machine_->platform.failMmap == ++devMemMaps_) return EPERM;
  uint64_t End = (uint64_t)File.st_size;
  return Offset > End || Length > End - Offset ? EINVAL : 0;
}

int Session::SetPortPermission(uint64_t From, uint64_t Num, bool On) {
  if (machine_->platform.failIoperm) return EPERM;
  for (uint64_t Port = From; Port - From < Num && Port <= 0xFFFF; Port++) {
    if (On) {
      permittedPorts_.insert((uint16_t)Port);
    } else {
      permittedPorts_.erase((uint16_t)Port);
    }
  }
  return 0;
}

bool Session::PortPermitted(uint32_t Port, unsigned Width) const {
  for (unsigned I = 0; I < Width; I++) {
    if (Port + I > 0xFFFF || permittedPorts_.count((uint16_t)(Port + I)) == 0) return false;
  }
  return true;
}

bool Session::IsRunLock(const struct stat &File) const {
  struct stat Lock;
  return !runLockPath_.empty() && stat(runLockPath_.c_str(), &Lock) == 0 && Lock.st_dev == File.st_dev &&
         Lock.st_ino == File.st_ino;
}

uint64_t Session::LockPauseNanoseconds(uint64_t Asked) const {
  const std::optional<uint32_t> &Seconds = machine_->platform.lockWaitSeconds;
  return Seconds ? Asked / RUN_LOCK_WAIT_SECONDS * *Seconds : Asked;
}

namespace {

// Native calls that could reach the real machine's firmware past the paths
// kelsim resolves: another way to name or open a file (io_uring, handles),
// another view of the filesystem (mounts, chroot, namespaces), another
// process's hands (ptrace, its memory), or the kernel itself (modules, kexec).
struct Unserved {
  long number;
  const char *name;
};
constexpr Unserved kUnserved[] = {
    {SYS_io_uring_setup, "io_uring_setup"},
    {SYS_io_uring_enter, "io_uring_enter"},
    {SYS_io_uring_register, "io_uring_register"},
    {SYS_open_by_handle_at, "open_by_handle_at"},
    {SYS_mount, "mount"},
    {SYS_umount2, "umount2"},
    {SYS_pivot_root, "pivot_root"},
    {SYS_chroot, "chroot"},
    {SYS_move_mount, "move_mount"},
    {SYS_open_tree, "open_tree"},
    {SYS_fsopen, "fsopen"},
    {SYS_fsconfig, "fsconfig"},
    {SYS_fsmount, "fsmount"},
    {SYS_fspick, "fspick"},
    {SYS_mount_setattr, "mount_setattr"},
    {SYS_setns, "setns"},
    {SYS_ptrace, "ptrace"},
    {SYS_process_vm_writev, "process_vm_writev"},
    {SYS_init_module, "init_module"},
    {SYS_finit_module, "finit_module"},
    {SYS_kexec_load, "kexec_load"},
    {SYS_kexec_file_load, "kexec_file_load"},
};

} // namespace

std::string Session::RefusedSyscall(SyscallAbi Abi, uint64_t Number) const {
  if (Abi == SyscallAbi::Native) {
    for (const Unserved &U : kUnserved)
      if ((uint64_t)U.number == Number)
        return std::string("made the system call ") + U.name +
               ", which kelsim does not emulate and which could reach the real machine";
    return "";
  }
  const char *Kind = Abi == SyscallAbi::I386 ? "a 32-bit" : "an x32";
  return std::string("made ") + Kind + " system call (number " + std::to_string(Number) +
         "), which kelsim does not emulate and which could reach the real machine";
}

} // namespace kelsim
