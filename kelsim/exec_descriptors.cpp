// SPDX-License-Identifier: MIT
// The calls on a descriptor of a file the machine serves: a write of an
// efivarfs file is a SetVariable, its immutable flag is efivarfs's, a served
// directory lists in the machine's order; and what the exit stop corrects in
// the answer of a call on a served file.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include "exec_tracer.h"

namespace kelsim {

namespace {

constexpr size_t kPathMax = 4096;
// More than any variable the firmware keeps: a longer write is refused
// without being read.
constexpr size_t kLargestWrite = 1 << 20;
constexpr int kCapLinuxImmutable = 9;

using Kind = FirmwareFiles::Kind;

int OpenMode(Tracee &T, long long Fd) {
  FILE *F = fopen(("/proc/" + std::to_string(T.pid) + "/fdinfo/" + std::to_string(Fd)).c_str(), "re");
  if (F == nullptr) return -1;
  char Line[128];
  int Flags = -1;
  while (fgets(Line, sizeof Line, F) != nullptr)
    if (sscanf(Line, "flags: %o", &Flags) == 1) break;
  fclose(F);
  return Flags < 0 ? -1 : Flags & O_ACCMODE;
}

bool ReadVectors(Tracee &T, uint64_t Vectors, uint64_t Count, std::vector<uint8_t> &Out) {
  if (Count > IOV_MAX) return false;
  for (uint64_t I = 0; I < Count; I++) {
    struct iovec V;
    if (!ReadTracee(T, Vectors + I * sizeof V, &V, sizeof V)) return false;
    if (V.iov_len > kLargestWrite - Out.size()) return false;
    size_t At = Out.size();
    Out.resize(At + V.iov_len);
    if (V.iov_len != 0 && !ReadTracee(T, (uint64_t)V.iov_base, Out.data() + At, V.iov_len)) return false;
  }
  return true;
}

bool OnEfivarWrite(Tracee &T, const __ptrace_syscall_info &Info, const std::string &Path, std::string &Error) {
  const auto &A = Info.entry.args;
  std::vector<uint8_t> Bytes;
  bool Vectored = Info.entry.nr == SYS_writev || Info.entry.nr == SYS_pwritev || Info.entry.nr == SYS_pwritev2;
  if (Vectored) {
    if (!ReadVectors(T, A[1], A[2], Bytes)) return Answer(T, -EFAULT, Error);
  } else {
    if (A[2] > kLargestWrite) return Answer(T, -ENOSPC, Error);
    Bytes.resize(A[2]);
    if (!Bytes.empty() && !ReadTracee(T, A[1], Bytes.data(), Bytes.size())) return Answer(T, -EFAULT, Error);
  }
  if (T.process == 0) T.process = T.session.NextProcessNumber();
  return Answer(T, T.files.WriteVariable(T.process, Path, Bytes), Error);
}

bool OnFlagsIoctl(Tracee &T, uint64_t Request, uint64_t Address, const std::string &Path, std::string &Error) {
  int Flags = 0;
  if (Request == FS_IOC_GETFLAGS || Request == FS_IOC32_GETFLAGS) {
    Flags = T.files.Immutable(Path) ? FS_IMMUTABLE_FL : 0;
    return Answer(T, WriteTracee(T, Address, &Flags, sizeof Flags) ? 0 : -EFAULT, Error);
  }
  if (!ReadTracee(T, Address, &Flags, sizeof Flags)) return Answer(T, -EFAULT, Error);
  if ((Flags & ~FS_IMMUTABLE_FL) != 0) return Answer(T, -EOPNOTSUPP, Error);
  if ((TraceeStatusNumber(T.pid, "CapEff:", 0, 16) >> kCapLinuxImmutable & 1) == 0) return Answer(T, -EPERM, Error);
  T.files.SetImmutable(Path, (Flags & FS_IMMUTABLE_FL) != 0);
  return Answer(T, 0, Error);
}

// The descriptor's offset, which serves as the place in a listing.
long long Offset(Tracee &T, long long Fd) {
  FILE *F = fopen(("/proc/" + std::to_string(T.pid) + "/fdinfo/" + std::to_string(Fd)).c_str(), "re");
  if (F == nullptr) return -1;
  char Line[128];
  long long Pos = -1;
  while (fgets(Line, sizeof Line, F) != nullptr)
    if (sscanf(Line, "pos: %lld", &Pos) == 1) break;
  fclose(F);
  return Pos;
}

// A served directory lists in the machine's order, whatever order the run's
// copy has on its filesystem: the entries from the descriptor's offset are
// written to the program, and the call made is the seek past them.
bool OnListing(Tracee &T, long long Fd, uint64_t Buffer, uint64_t Capacity, const std::string &Dir,
               std::string &Error) {
  std::vector<std::pair<std::string, unsigned char>> Names = {{".", DT_DIR}, {"..", DT_DIR}};
  for (auto &Name : T.files.List(Dir)) Names.push_back(std::move(Name));
  long long Pos = Offset(T, Fd);
  if (Pos < 0) return true;
  std::vector<uint8_t> Out;
  size_t Next = (size_t)Pos;
  for (; Next < Names.size(); Next++) {
    const std::string &Name = Names[Next].first;
    std::string Host = Next == 0   ? T.files.HostPath(Dir)
                       : Next == 1 ? T.files.HostPath(Dir) + "/.."
                                   : T.files.HostPath(Dir + "/" + Name);
    struct stat S;
    if (lstat(Host.c_str(), &S) != 0) S.st_ino = 1;
    size_t Length = (offsetof(struct dirent64, d_name) + Name.size() + 1 + 7) & ~(size_t)7;
    if (Out.size() + Length > Capacity) break;
    size_t At = Out.size();
    Out.resize(At + Length, 0);
    struct dirent64 *E = (struct dirent64 *)(Out.data() + At);
    E->d_ino = S.st_ino;
    E->d_off = (off64_t)(Next + 1);
    E->d_reclen = (unsigned short)Length;
    E->d_type = Names[Next].second;
    memcpy(E->d_name, Name.c_str(), Name.size() + 1);
  }
  if (Out.empty() && Next < Names.size()) return Answer(T, -EINVAL, Error);
  if (!Out.empty() && !WriteTracee(T, Buffer, Out.data(), Out.size())) return Answer(T, -EFAULT, Error);
  return AnswerAfter(T, SYS_lseek, (uint64_t)Fd, Next, SEEK_SET, (long long)Out.size(), Error);
}

} // namespace

bool OnDescriptorCall(Tracee &T, const __ptrace_syscall_info &Info, bool &Handled, std::string &Error) {
  const auto &A = Info.entry.args;
  long Nr = (long)Info.entry.nr;
  bool Write = Nr == SYS_write || Nr == SYS_pwrite64 || Nr == SYS_writev || Nr == SYS_pwritev || Nr == SYS_pwritev2;
  bool Ioctl = Nr == SYS_ioctl && (A[1] == FS_IOC_GETFLAGS || A[1] == FS_IOC_SETFLAGS || A[1] == FS_IOC32_GETFLAGS ||
                                   A[1] == FS_IOC32_SETFLAGS);
  bool Copy = Nr == SYS_sendfile || Nr == SYS_splice || Nr == SYS_copy_file_range || Nr == SYS_tee;
  bool Other =
      Nr == SYS_ftruncate || Nr == SYS_fstatfs || Nr == SYS_fchmod || Nr == SYS_fchown || Nr == SYS_getdents64;
  // The run's copies are root's already when kelsim runs as root.
  bool Stat = Nr == SYS_fstat && geteuid() != 0;
  if (!Write && !Ioctl && !Copy && !Other && !Stat) return true;
  long long Fd = (long long)(int)(Nr == SYS_splice || Nr == SYS_copy_file_range || Nr == SYS_tee ? A[2] : A[0]);
  ResolvedPath P = ResolveTraceeFd(T, Fd);
  if (P.kind != ResolvedPath::Served) return true;
  Handled = true;
  if (Nr == SYS_getdents64) return P.entry.kind != Kind::Directory || OnListing(T, Fd, A[1], A[2], P.path, Error);
  if (Stat) {
    T.fixup = Tracee::Fixup::StatOwner;
    T.fixupAddress = A[1];
    return true;
  }
  bool Efivar = FirmwareFiles::InEfivars(P.path);
  if (Write) return !Efivar || OpenMode(T, Fd) == O_RDONLY || OnEfivarWrite(T, Info, P.path, Error);
  if (Ioctl) return Efivar ? OnFlagsIoctl(T, A[1], A[2], P.path, Error) : Answer(T, -ENOTTY, Error);
  if (Copy) return Answer(T, -EINVAL, Error);
  if (Nr == SYS_fstatfs) {
    T.fixup = Tracee::Fixup::StatfsMagic;
    T.fixupAddress = A[1];
    T.fixupMagic = FirmwareFiles::FilesystemMagic(P.path);
    return true;
  }
  if (Nr == SYS_ftruncate) return !Efivar || OpenMode(T, Fd) == O_RDONLY || Answer(T, 0, Error);
  return Answer(T, -EPERM, Error);
}

bool IsEfivarFile(Tracee &T, long long Fd) {
  ResolvedPath P = ResolveTraceeFd(T, Fd);
  return P.kind == ResolvedPath::Served && FirmwareFiles::InEfivars(P.path);
}

bool OnPathCallExit(Tracee &T, long long Result, std::string &Error) {
  Tracee::Fixup Fixup = T.fixup;
  T.fixup = Tracee::Fixup::None;
  if (Fixup == Tracee::Fixup::None || Result < 0) return true;
  switch (Fixup) {
  case Tracee::Fixup::StatOwner: {
    struct stat S;
    if (!ReadTracee(T, T.fixupAddress, &S, sizeof S)) return true;
    S.st_uid = 0;
    S.st_gid = 0;
    WriteTracee(T, T.fixupAddress, &S, sizeof S);
    return true;
  }
  case Tracee::Fixup::StatxOwner: {
    struct statx S;
    if (!ReadTracee(T, T.fixupAddress, &S, sizeof S)) return true;
    S.stx_uid = 0;
    S.stx_gid = 0;
    WriteTracee(T, T.fixupAddress, &S, sizeof S);
    return true;
  }
  case Tracee::Fixup::StatfsMagic: {
    long Magic = T.fixupMagic;
    WriteTracee(T, T.fixupAddress, &Magic, sizeof Magic);
    return true;
  }
  case Tracee::Fixup::Cwd: {
    std::string Host, Path;
    if (!ReadTraceeString(T, T.fixupAddress, kPathMax, Host) || !T.files.FromHostPath(Host, Path)) return true;
    if (!WriteTracee(T, T.fixupAddress, Path.c_str(), Path.size() + 1)) return true;
    user_regs_struct R;
    if (ptrace(PTRACE_GETREGS, T.pid, nullptr, &R) != 0) return Failed("read the registers", Error);
    R.rax = Path.size() + 1;
    return ptrace(PTRACE_SETREGS, T.pid, nullptr, &R) == 0 || Failed("set the registers", Error);
  }
  default: return true;
  }
}

} // namespace kelsim
