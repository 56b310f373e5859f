// SPDX-License-Identifier: MIT
// The system calls that name a path: each is resolved, and a path of the
// firmware's is pointed at the machine's file, answered as the kernel
// answers on the machine, or failed as on a system without it.
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "exec_tracer.h"

namespace kelsim {

namespace {

constexpr size_t kPathMax = 4096;
// More than any variable the firmware keeps: a longer write is refused
// without being read.

using Kind = FirmwareFiles::Kind;

enum class Call {
  Open, // open, openat, openat2, creat
  Look, // access, readlink, chdir, getxattr, ...: the served file answers
  Stat, // stat, lstat, newfstatat
  Statx,
  Statfs,
  Unlink,
  Rmdir,
  Make, // mkdir, mknod, symlink: a new name
  Truncate,
  Change, // chmod, chown, utimes, setxattr, ...: refused on served files
};

// How a call names its path: the registers of the path and of the
// directory descriptor (-1: the working directory), whether the last link
// is followed, and the register of the flags that may say otherwise.
struct PathCall {
  long number;
  Call call;
  int path;
  int dirFd;
  bool follow;
  int flags = -1;  // the register of AT_SYMLINK_NOFOLLOW / AT_SYMLINK_FOLLOW / AT_REMOVEDIR
  int result = -1; // Stat, Statx, Statfs: the register of the buffer
};

const PathCall kPathCalls[] = {
    {SYS_open, Call::Open, 0, -1, true},
    {SYS_openat, Call::Open, 1, 0, true},
    {SYS_openat2, Call::Open, 1, 0, true},
    {SYS_creat, Call::Open, 0, -1, true},
    {SYS_stat, Call::Stat, 0, -1, true, -1, 1},
    {SYS_lstat, Call::Stat, 0, -1, false, -1, 1},
    {SYS_newfstatat, Call::Stat, 1, 0, true, 3, 2},
    {SYS_statx, Call::Statx, 1, 0, true, 2, 4},
    {SYS_statfs, Call::Statfs, 0, -1, true, -1, 1},
    {SYS_access, Call::Look, 0, -1, true},
    {SYS_faccessat, Call::Look, 1, 0, true},
    {SYS_faccessat2, Call::Look, 1, 0, true, 3},
    {SYS_readlink, Call::Look, 0, -1, false},
    {SYS_readlinkat, Call::Look, 1, 0, false},
    {SYS_chdir, Call::Look, 0, -1, true},
    {SYS_getxattr, Call::Look, 0, -1, true},
    {SYS_lgetxattr, Call::Look, 0, -1, false},
    {SYS_listxattr, Call::Look, 0, -1, true},
    {SYS_llistxattr, Call::Look, 0, -1, false},
    {SYS_inotify_add_watch, Call::Look, 1, -1, true},
    {SYS_name_to_handle_at, Call::Look, 1, 0, false, 4},
    {SYS_execve, Call::Look, 0, -1, true},
    {SYS_execveat, Call::Look, 1, 0, true, 4},
    {SYS_unlink, Call::Unlink, 0, -1, false},
    {SYS_unlinkat, Call::Unlink, 1, 0, false, 2},
    {SYS_rmdir, Call::Rmdir, 0, -1, false},
    {SYS_mkdir, Call::Make, 0, -1, false},
    {SYS_mkdirat, Call::Make, 1, 0, false},
    {SYS_mknod, Call::Make, 0, -1, false},
    {SYS_mknodat, Call::Make, 1, 0, false},
    {SYS_symlink, Call::Make, 1, -1, false},
    {SYS_symlinkat, Call::Make, 2, 1, false},
    {SYS_truncate, Call::Truncate, 0, -1, true},
    {SYS_chmod, Call::Change, 0, -1, true},
    {SYS_fchmodat, Call::Change, 1, 0, true},
    {SYS_chown, Call::Change, 0, -1, true},
    {SYS_lchown, Call::Change, 0, -1, false},
    {SYS_fchownat, Call::Change, 1, 0, true, 4},
    {SYS_utime, Call::Change, 0, -1, true},
    {SYS_utimes, Call::Change, 0, -1, true},
    {SYS_futimesat, Call::Change, 1, 0, true},
    {SYS_utimensat, Call::Change, 1, 0, true, 3},
    {SYS_setxattr, Call::Change, 0, -1, true},
    {SYS_lsetxattr, Call::Change, 0, -1, false},
    {SYS_removexattr, Call::Change, 0, -1, true},
    {SYS_lremovexattr, Call::Change, 0, -1, false},
};

const PathCall *FindPathCall(long Number) {
  for (const PathCall &C : kPathCalls)
    if (C.number == Number) return &C;
  return nullptr;
}

bool IsEfivar(const std::string &Path) {
  std::string Name;
  EFI_GUID Guid;
  return FirmwareFiles::EfivarName(Path, Name, Guid);
}

} // namespace

unsigned long long TraceeStatusNumber(pid_t Pid, const char *Key, int Field, int Base) {
  FILE *F = fopen(("/proc/" + std::to_string(Pid) + "/status").c_str(), "re");
  if (F == nullptr) return 0;
  char Line[256];
  unsigned long long Value = 0;
  size_t KeyLength = strlen(Key);
  while (fgets(Line, sizeof Line, F) != nullptr) {
    if (strncmp(Line, Key, KeyLength) != 0) continue;
    char *At = Line + KeyLength;
    for (int I = 0; I <= Field; I++) Value = strtoull(At, &At, Base);
    break;
  }
  fclose(F);
  return Value;
}

namespace {

bool Privileged(Tracee &T) { return TraceeStatusNumber(T.pid, "Uid:", 1, 10) == 0; }

// Whether the program may read a served file of Mode, owned by root.
bool MayRead(Tracee &T, mode_t Mode) { return (Mode & 0004) != 0 || Privileged(T); }

uint64_t Arg(const __ptrace_syscall_info &Info, int Register) { return Register < 0 ? 0 : Info.entry.args[Register]; }

// The open flags of an open-like call, and the register or copy that holds them.
uint64_t OpenFlags(Tracee &T, const __ptrace_syscall_info &Info, open_how &How) {
  memset(&How, 0, sizeof How);
  switch (Info.entry.nr) {
  case SYS_open: return Info.entry.args[1];
  case SYS_creat: return O_CREAT | O_WRONLY | O_TRUNC;
  case SYS_openat: return Info.entry.args[2];
  default:
    if (Info.entry.args[3] < sizeof How || !ReadTracee(T, Info.entry.args[2], &How, sizeof How)) return 0;
    return How.flags;
  }
}

bool FollowsLast(const PathCall &C, const __ptrace_syscall_info &Info, uint64_t OpenFlagsValue) {
  if (C.call == Call::Open)
    return (OpenFlagsValue & O_NOFOLLOW) == 0 && (OpenFlagsValue & (O_CREAT | O_EXCL)) != (O_CREAT | O_EXCL);
  if (C.flags < 0) return C.follow;
  uint64_t Flags = Arg(Info, C.flags);
  if (C.number == SYS_name_to_handle_at || C.number == SYS_linkat) return (Flags & AT_SYMLINK_FOLLOW) != 0;
  return C.follow && (Flags & AT_SYMLINK_NOFOLLOW) == 0;
}

// The served file opened for the program: its path pointed at the run's
// copy, without the flags that would change the copy rather than the file.
bool Redirect(Tracee &T, const __ptrace_syscall_info &Info, const PathCall &C, const std::string &File, uint64_t Drop,
              std::string &Error) {
  if (!PointArgAt(T, C.path, File, Error)) return false;
  if (C.call != Call::Open || Drop == 0) return true;
  switch (Info.entry.nr) {
  case SYS_open: return ClearArgBits(T, 1, Drop, Error);
  case SYS_openat: return ClearArgBits(T, 2, Drop, Error);
  case SYS_creat: return true;
  default: {
    open_how How;
    OpenFlags(T, Info, How);
    How.flags &= ~Drop;
    How.resolve = 0;
    return PointArgAtBytes(T, 2, &How, sizeof How, Error);
  }
  }
}

int OpenError(Tracee &T, const ResolvedPath &P, uint64_t Flags) {
  bool Writes = (Flags & O_ACCMODE) != O_RDONLY || (Flags & O_TRUNC) != 0;
  const FirmwareFiles::Entry &E = P.entry;
  if (E.kind == Kind::Missing) {
    if ((Flags & O_CREAT) == 0 || !P.parentServed) return ENOENT;
    // efivarfs makes a file of a well-formed name, for root; sysfs makes none.
    std::string Name = P.path.substr(P.path.rfind('/') + 1);
    if (!FirmwareFiles::InEfivars(P.path) || !Privileged(T)) return EACCES;
    return FirmwareFiles::ValidEfivarName(Name) ? 0 : EINVAL;
  }
  if (E.kind != Kind::File) return 0;
  if (!FirmwareFiles::InEfivars(P.path)) return Writes ? EACCES : (MayRead(T, E.mode) ? 0 : EACCES);
  if (Writes && T.files.Immutable(P.path)) return EPERM;
  // The files are root's, mode 0644.
  return Writes && !Privileged(T) ? EACCES : 0;
}

bool OnOpen(Tracee &T, const __ptrace_syscall_info &Info, const PathCall &C, const std::string &Raw,
            const ResolvedPath &P, uint64_t Flags, std::string &Error) {
  // The system paths of the tool, as named or resolved.
  SystemPath System = Raw.empty() || Raw[0] != '/' ? SystemPath() : T.session.ResolveSystemPath(Raw);
  if (System.kind == SystemPath::NotOurs && (P.kind == ResolvedPath::Host || P.kind == ResolvedPath::Served) &&
      P.path != Raw)
    System = T.session.ResolveSystemPath(P.path);
  if (System.kind == SystemPath::Failed) return Answer(T, -System.error, Error);
  if (System.kind == SystemPath::Redirected)
    return Redirect(T, Info, C, System.file, (uint64_t)System.dropFlags, Error);
  if (P.kind == ResolvedPath::Refused) return EndProgram(T, P.why, Error);
  // A path through what the machine lacks, or a loop of links: the kernel's
  // answer, never the host's file of that name.
  if (P.kind == ResolvedPath::Failed) return Answer(T, -P.error, Error);
  if (P.kind == ResolvedPath::Host && P.characterDevice) {
    unsigned Major = major(P.device), Minor = minor(P.device);
    if ((Major == 1 && (Minor == 1 || Minor == 2 || Minor == 4)) || (Major == 10 && Minor == 144))
      return EndProgram(T,
                        "opened " + P.path +
                            ", a device of the real machine's memory, ports or NVRAM, which "
                            "kelsim does not emulate",
                        Error);
  }
  if (P.kind != ResolvedPath::Served) return true;
  if (int Refused = OpenError(T, P, Flags); Refused != 0) return Answer(T, -Refused, Error);
  // efivarfs ignores truncation: a variable changes by writes alone.
  return Redirect(T, Info, C, T.files.HostPath(P.path), O_TRUNC, Error);
}

int MakeError(const ResolvedPath &P) {
  if (P.entry.kind != Kind::Missing) return EEXIST;
  return P.parentServed ? EPERM : ENOENT;
}

int UnlinkError(Tracee &T, const ResolvedPath &P, bool Directory) {
  switch (P.entry.kind) {
  case Kind::Missing: return ENOENT;
  case Kind::Directory: return Directory ? EPERM : EISDIR;
  default: break;
  }
  if (Directory) return ENOTDIR;
  if (!IsEfivar(P.path)) return EPERM;
  if (!Privileged(T)) return EACCES;
  if (T.process == 0) T.process = T.session.NextProcessNumber();
  int Result = T.files.DeleteVariable(T.process, P.path);
  if (Result == 0) unlink(T.files.HostPath(P.path).c_str());
  return -Result;
}

int TruncateError(Tracee &T, const ResolvedPath &P) {
  switch (P.entry.kind) {
  case Kind::Missing: return ENOENT;
  case Kind::Directory: return EISDIR;
  default: break;
  }
  if (!FirmwareFiles::InEfivars(P.path)) return EACCES;
  return T.files.Immutable(P.path) ? EPERM : 0;
}

// The exit stop corrects what the run's copy cannot say itself: the
// owner, root, and the filesystem.
void ExpectFixup(Tracee &T, const PathCall &C, const __ptrace_syscall_info &Info, const ResolvedPath &P) {
  T.fixupAddress = Arg(Info, C.result);
  if (C.call == Call::Stat) T.fixup = Tracee::Fixup::StatOwner;
  if (C.call == Call::Statx) T.fixup = Tracee::Fixup::StatxOwner;
  if (C.call == Call::Statfs) {
    T.fixup = Tracee::Fixup::StatfsMagic;
    T.fixupMagic = FirmwareFiles::FilesystemMagic(P.path);
  }
}

bool OnServed(Tracee &T, const __ptrace_syscall_info &Info, const PathCall &C, const ResolvedPath &P,
              std::string &Error) {
  bool Missing = P.entry.kind == Kind::Missing;
  switch (C.call) {
  case Call::Open: return true;
  case Call::Make: return Answer(T, -MakeError(P), Error);
  case Call::Unlink: {
    bool Directory = C.number == SYS_rmdir || (C.number == SYS_unlinkat && (Arg(Info, 2) & AT_REMOVEDIR) != 0);
    return Answer(T, -UnlinkError(T, P, Directory), Error);
  }
  case Call::Rmdir: return Answer(T, -UnlinkError(T, P, true), Error);
  case Call::Truncate: return Answer(T, -TruncateError(T, P), Error);
  case Call::Change: return Answer(T, Missing ? -ENOENT : -EPERM, Error);
  default: break;
  }
  if (Missing) return Answer(T, -ENOENT, Error);
  if (C.number == SYS_execve || C.number == SYS_execveat) return Answer(T, -EACCES, Error);
  ExpectFixup(T, C, Info, P);
  return PointArgAt(T, C.path, T.files.HostPath(P.path), Error);
}

// A link of /proc to a served file or directory (a descriptor, the working
// directory) reads as the firmware's path, not as where the run keeps it.
bool OnProcLink(Tracee &T, const __ptrace_syscall_info &Info, const PathCall &C, const std::string &Link,
                std::string &Error) {
  if (Link.compare(0, 6, "/proc/") != 0) return true;
  char Text[kPathMax];
  ssize_t N = readlink(Link.c_str(), Text, sizeof Text);
  std::string Path;
  if (N <= 0 || (size_t)N >= sizeof Text || !T.files.FromHostPath(std::string(Text, (size_t)N), Path)) return true;
  uint64_t Buffer = Arg(Info, C.path + 1), Size = Arg(Info, C.path + 2);
  size_t Length = Path.size() < Size ? Path.size() : (size_t)Size;
  if (Length != 0 && !WriteTracee(T, Buffer, Path.data(), Length)) return Answer(T, -EFAULT, Error);
  return Answer(T, (long long)Length, Error);
}

// A served path's side of a rename or link: renames within the firmware's
// files are refused, and across filesystems impossible.
bool OnRenameOrLink(Tracee &T, const __ptrace_syscall_info &Info, bool &Handled, std::string &Error) {
  const auto &A = Info.entry.args;
  int OldPath = 0, OldDir = -1, NewPath = 1, NewDir = -1;
  if (Info.entry.nr == SYS_renameat || Info.entry.nr == SYS_renameat2 || Info.entry.nr == SYS_linkat) {
    OldDir = 0, OldPath = 1, NewDir = 2, NewPath = 3;
  }
  bool FollowOld = Info.entry.nr == SYS_linkat && (A[4] & AT_SYMLINK_FOLLOW) != 0;
  std::string Old, New;
  if (!ReadTraceeString(T, A[OldPath], kPathMax, Old) || !ReadTraceeString(T, A[NewPath], kPathMax, New)) return true;
  ResolvedPath From = ResolveTraceePath(T, OldDir < 0 ? AT_FDCWD : (long long)(int)A[OldDir], Old, FollowOld);
  ResolvedPath To = ResolveTraceePath(T, NewDir < 0 ? AT_FDCWD : (long long)(int)A[NewDir], New, false);
  bool FromServed = From.kind == ResolvedPath::Served, ToServed = To.kind == ResolvedPath::Served;
  if (From.kind == ResolvedPath::Refused || To.kind == ResolvedPath::Refused) {
    Handled = true;
    return EndProgram(T, From.kind == ResolvedPath::Refused ? From.why : To.why, Error);
  }
  if (From.kind == ResolvedPath::Failed || To.kind == ResolvedPath::Failed) {
    Handled = true;
    return Answer(T, -(From.kind == ResolvedPath::Failed ? From.error : To.error), Error);
  }
  if (!FromServed && !ToServed) return true;
  Handled = true;
  if (FromServed && From.entry.kind == Kind::Missing) return Answer(T, -ENOENT, Error);
  if (ToServed && To.entry.kind == Kind::Missing && !To.parentServed) return Answer(T, -ENOENT, Error);
  return Answer(T, FromServed && ToServed ? -EPERM : -EXDEV, Error);
}

bool OnPath(Tracee &T, const __ptrace_syscall_info &Info, const PathCall &C, bool &Handled, std::string &Error) {
  uint64_t Address = Arg(Info, C.path);
  // utimensat without a path changes its descriptor.
  if (Address == 0) return true;
  std::string Path;
  if (!ReadTraceeString(T, Address, kPathMax, Path)) return true; // the kernel answers EFAULT or ENAMETOOLONG
  long long DirFd = C.dirFd < 0 ? AT_FDCWD : (long long)(int)Arg(Info, C.dirFd);
  // fstat as the C library makes it: the descriptor's file is the one meant.
  bool OfDescriptor = Path.empty() && (C.call == Call::Stat || C.call == Call::Statx) && C.flags >= 0 &&
                      (Arg(Info, C.flags) & AT_EMPTY_PATH) != 0;
  if (OfDescriptor && geteuid() != 0) {
    ResolvedPath P = ResolveTraceeFd(T, DirFd);
    if (P.kind == ResolvedPath::Served) ExpectFixup(T, C, Info, P);
    return true;
  }
  open_how How{};
  uint64_t Flags = C.call == Call::Open ? OpenFlags(T, Info, How) : 0;
  // Absolute paths and ".." stay beneath the descriptor there: another
  // resolution than the one kelsim makes.
  if ((How.resolve & RESOLVE_IN_ROOT) != 0) {
    Handled = true;
    return EndProgram(T,
                      "made openat2 with RESOLVE_IN_ROOT, which kelsim does not emulate and which could reach "
                      "the real machine",
                      Error);
  }
  ResolvedPath P = ResolveTraceePath(T, DirFd, Path, FollowsLast(C, Info, Flags));
  Handled = true;
  if (C.call == Call::Open) return OnOpen(T, Info, C, Path, P, Flags, Error);
  if (P.kind == ResolvedPath::Refused) return EndProgram(T, P.why, Error);
  if (P.kind == ResolvedPath::Failed) return Answer(T, -P.error, Error);
  if (P.kind == ResolvedPath::Host && (C.number == SYS_readlink || C.number == SYS_readlinkat))
    return OnProcLink(T, Info, C, P.path, Error);
  if (P.kind != ResolvedPath::Served) return true;
  return OnServed(T, Info, C, P, Error);
}

} // namespace

bool OnPathCall(Tracee &T, const __ptrace_syscall_info &Info, bool &Handled, std::string &Error) {
  Handled = false;
  T.fixup = Tracee::Fixup::None;
  long Nr = (long)Info.entry.nr;
  if (Nr == SYS_rename || Nr == SYS_renameat || Nr == SYS_renameat2 || Nr == SYS_link || Nr == SYS_linkat)
    return OnRenameOrLink(T, Info, Handled, Error);
  if (Nr == SYS_getcwd) {
    T.fixup = Tracee::Fixup::Cwd;
    T.fixupAddress = Info.entry.args[0];
    return true;
  }
  if (const PathCall *C = FindPathCall(Nr)) return OnPath(T, Info, *C, Handled, Error);
  return OnDescriptorCall(T, Info, Handled, Error);
}

} // namespace kelsim
