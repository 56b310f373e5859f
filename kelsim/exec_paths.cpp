// SPDX-License-Identifier: MIT
// The paths a traced program names, resolved name by name as the kernel
// resolves them: from its working directory or a descriptor, through "..",
// symbolic links and /proc/self, so that no way of naming a firmware path
// reaches the host's. The machine's own files answer for the firmware's
// paths; the host is asked, with lstat and readlink, about every other name.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <deque>

#include "exec_tracer.h"

namespace kelsim {

namespace {

constexpr int kMaxLinks = 40; // as many as the kernel follows

bool ReadLink(const std::string &Path, std::string &Out) {
  char Buffer[PATH_MAX];
  ssize_t N = readlink(Path.c_str(), Buffer, sizeof Buffer);
  if (N < 0 || (size_t)N >= sizeof Buffer) return false;
  Out.assign(Buffer, (size_t)N);
  return true;
}

std::string ProcDir(pid_t Pid) { return "/proc/" + std::to_string(Pid); }

// The thread group of a traced thread, which its /proc/self names.
pid_t ThreadGroup(pid_t Tid) {
  FILE *Status = fopen((ProcDir(Tid) + "/status").c_str(), "re");
  if (Status == nullptr) return Tid;
  char Line[256];
  pid_t Group = Tid;
  while (fgets(Line, sizeof Line, Status) != nullptr)
    if (sscanf(Line, "Tgid: %d", &Group) == 1) break;
  fclose(Status);
  return Group;
}

void PushFront(std::deque<std::string> &Names, const std::string &Path) {
  std::deque<std::string> Front;
  for (size_t At = 0; At <= Path.size();) {
    size_t Slash = Path.find('/', At);
    if (Slash == std::string::npos) Slash = Path.size();
    Front.push_back(Path.substr(At, Slash - At));
    At = Slash + 1;
  }
  Names.insert(Names.begin(), Front.begin(), Front.end());
}

std::string Join(const std::string &Dir, const std::string &Name) {
  return Dir == "/" ? "/" + Name : Dir + "/" + Name;
}

std::string Parent(const std::string &Path) {
  size_t Slash = Path.rfind('/');
  return Slash == 0 || Slash == std::string::npos ? "/" : Path.substr(0, Slash);
}

// A directory the program holds as a path of the firmware's when it lies
// in the run's files.
std::string AsFirmwarePath(Tracee &T, const std::string &Host) {
  std::string Path;
  return T.files.FromHostPath(Host, Path) ? Path : Host;
}

// The host's sysfs and efivarfs, by device: a directory of theirs that is
// not under /sys (a mount or bind mount elsewhere) holds the host's
// firmware where kelsim does not look for it.
bool HostFirmwareDevice(dev_t Device) {
  static const std::vector<dev_t> Devices = [] {
    std::vector<dev_t> Found;
    struct stat S;
    for (const char *Path : {"/sys/firmware", "/sys/firmware/efi/efivars"})
      if (stat(Path, &S) == 0) Found.push_back(S.st_dev);
    return Found;
  }();
  for (dev_t D : Devices)
    if (D == Device) return true;
  return false;
}

ResolvedPath Refuse(const std::string &Path) {
  ResolvedPath R;
  R.kind = ResolvedPath::Refused;
  R.why = "named " + Path +
          ", a directory that kelsim cannot place in its own view of the filesystem (another "
          "mount namespace, or the host's sysfs or efivarfs outside /sys), which could reach the real machine";
  return R;
}

// A link of /proc to a directory (a root, a working directory, a
// descriptor) is followed by the kernel to the directory itself, which its
// text names only in kelsim's own view of the filesystem: another process's
// root in another mount namespace is not where its text points. Where the
// two differ the walk cannot go on as the kernel would.
bool SameDirectory(const std::string &Link, const std::string &Text) {
  struct stat Real, Named;
  if (stat(Link.c_str(), &Real) != 0 || !S_ISDIR(Real.st_mode)) return true;
  // A removed directory holds nothing the program could reach.
  static const std::string kDeleted = " (deleted)";
  if (Text.size() > kDeleted.size() && Text.compare(Text.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    return true;
  return stat(Text.c_str(), &Named) == 0 && Named.st_dev == Real.st_dev && Named.st_ino == Real.st_ino;
}

ResolvedPath Fail(int Error) {
  ResolvedPath R;
  R.kind = ResolvedPath::Failed;
  R.error = Error;
  return R;
}

struct Walk {
  Tracee &T;
  std::string dir = "/";
  std::deque<std::string> names;
  int links = 0;

  // A link's text continues the walk from its directory, or from the root.
  bool Follow(const std::string &Text) {
    if (++links > kMaxLinks) return false;
    if (!Text.empty() && Text[0] == '/') dir = "/";
    PushFront(names, Text);
    return true;
  }

  ResolvedPath Served(const std::string &Path, const FirmwareFiles::Entry &E) {
    ResolvedPath R;
    R.kind = ResolvedPath::Served;
    R.path = Path;
    R.entry = E;
    if (E.kind == FirmwareFiles::Kind::Missing)
      R.parentServed = T.files.Lookup(Parent(Path)).kind == FirmwareFiles::Kind::Directory;
    return R;
  }

  ResolvedPath Host(const std::string &Path, const struct stat *S) {
    ResolvedPath R;
    R.kind = ResolvedPath::Host;
    R.path = Path;
    if (S != nullptr && S_ISCHR(S->st_mode)) {
      R.characterDevice = true;
      R.device = S->st_rdev;
    }
    return R;
  }

  ResolvedPath Run(bool FollowLast);
};

ResolvedPath Walk::Run(bool FollowLast) {
  while (!names.empty()) {
    std::string Name = names.front();
    names.pop_front();
    bool Last = names.empty();
    if (Name.empty() || Name == ".") continue;
    if (Name == "..") {
      dir = Parent(dir);
      continue;
    }
    std::string Next = Join(dir, Name);
    bool FollowThis = !Last || FollowLast;
    if (dir == "/proc" && (Name == "self" || Name == "thread-self")) {
      pid_t Group = ThreadGroup(T.pid);
      std::string Text = std::to_string(Group) + (Name == "self" ? "" : "/task/" + std::to_string(T.pid));
      if (!FollowThis) return Host(Next, nullptr);
      dir = "/proc";
      if (!Follow(Text)) return Fail(ELOOP);
      continue;
    }
    FirmwareFiles::Entry E = T.files.Lookup(Next);
    switch (E.kind) {
    case FirmwareFiles::Kind::Missing:
      if (!Last) return Fail(ENOENT);
      return Served(Next, E);
    case FirmwareFiles::Kind::File:
      if (!Last) return Fail(ENOTDIR);
      return Served(Next, E);
    case FirmwareFiles::Kind::Directory:
      dir = Next;
      if (Last) return Served(Next, E);
      continue;
    case FirmwareFiles::Kind::Link:
      if (!FollowThis) return Served(Next, E);
      if (!Follow(E.target)) return Fail(ELOOP);
      continue;
    case FirmwareFiles::Kind::NotOurs: break;
    }
    struct stat S;
    if (lstat(Next.c_str(), &S) != 0) return Last ? Host(Next, nullptr) : ResolvedPath();
    if (S_ISLNK(S.st_mode) && FollowThis) {
      // A link of /proc to what is no path (a pipe, a socket) is the kernel's.
      std::string Text;
      bool Magic = dir.compare(0, 6, "/proc/") == 0;
      if (!ReadLink(Next, Text) || Text.empty() || (Text[0] != '/' && Magic))
        return Last ? Host(Next, nullptr) : ResolvedPath();
      if (Magic && !SameDirectory(Next, Text)) return Refuse(Next);
      if (!Follow(Text)) return Fail(ELOOP);
      continue;
    }
    if (S_ISDIR(S.st_mode)) {
      if (HostFirmwareDevice(S.st_dev) && Next != "/sys" && Next.compare(0, 5, "/sys/") != 0) return Refuse(Next);
      dir = AsFirmwarePath(T, Next);
      if (Last) break;
      continue;
    }
    if (!Last) return ResolvedPath();
    std::string Firmware;
    // The run's own files, named by their place in its directory.
    if (T.files.FromHostPath(Next, Firmware)) return Served(Firmware, T.files.Lookup(Firmware));
    return Host(Next, &S);
  }
  FirmwareFiles::Entry E = T.files.Lookup(dir);
  return E.kind == FirmwareFiles::Kind::NotOurs ? Host(dir, nullptr) : Served(dir, E);
}

} // namespace

ResolvedPath ResolveTraceePath(Tracee &T, long long DirFd, const std::string &Path, bool FollowLast) {
  if (Path.empty()) return ResolvedPath();
  Walk W{T, "/", {}, 0};
  if (Path[0] != '/') {
    std::string Link = ProcDir(T.pid) + (DirFd == AT_FDCWD ? "/cwd" : "/fd/" + std::to_string(DirFd));
    if (DirFd != AT_FDCWD && (DirFd < 0 || DirFd > INT_MAX)) return ResolvedPath();
    std::string Dir;
    if (!ReadLink(Link, Dir) || Dir.empty() || Dir[0] != '/') return ResolvedPath();
    W.dir = AsFirmwarePath(T, Dir);
  }
  PushFront(W.names, Path);
  return W.Run(FollowLast);
}

ResolvedPath ResolveTraceeFd(Tracee &T, long long Fd) {
  if (Fd < 0 || Fd > INT_MAX) return ResolvedPath();
  std::string Host;
  if (!ReadLink(ProcDir(T.pid) + "/fd/" + std::to_string(Fd), Host)) return ResolvedPath();
  std::string Path;
  if (!T.files.FromHostPath(Host, Path)) return ResolvedPath();
  FirmwareFiles::Entry E = T.files.Lookup(Path);
  if (E.kind == FirmwareFiles::Kind::NotOurs) return ResolvedPath();
  ResolvedPath R;
  R.kind = ResolvedPath::Served;
  R.path = Path;
  R.entry = E;
  return R;
}

} // namespace kelsim
