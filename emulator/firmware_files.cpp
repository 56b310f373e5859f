// SPDX-License-Identifier: MIT
#include "firmware_files.h"

#include <errno.h>
#include <fcntl.h>
#include <dirent.h>
#include <ftw.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "baselibs.h"
#include "dmi_id.h"
#include "machine_codec.h"
#include "smbios_image.h"

namespace kelsim {

namespace {

constexpr const char *kGuardedPaths[] = {"/sys/firmware", "/sys/class/dmi", "/sys/devices/virtual/dmi",
                                         "/proc/efi",     "/dev/port",      "/dev/nvram",
                                         "/dev/kmem"};

bool AtOrUnder(const std::string &Path, const std::string &Top) {
  return Path.compare(0, Top.size(), Top) == 0 && (Path.size() == Top.size() || Path[Top.size()] == '/');
}

std::string ReadRunFile(const std::string &Path) {
  std::string Text;
  int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return Text;
  char Chunk[4096];
  for (ssize_t N; (N = pread(Fd, Chunk, sizeof Chunk, (off_t)Text.size())) > 0;) Text.append(Chunk, (size_t)N);
  close(Fd);
  return Text;
}

int RemoveOne(const char *Path, const struct stat *, int Type, struct FTW *) {
  return Type == FTW_DP ? rmdir(Path) : unlink(Path);
}

} // namespace

bool FirmwareFiles::Guarded(const std::string &Path) {
  for (const char *Top : kGuardedPaths)
    if (AtOrUnder(Path, Top)) return true;
  return false;
}

uint32_t FirmwareFiles::FilesystemMagic(const std::string &Path) {
  if (AtOrUnder(Path, kEfivarsPath)) return kEfivarfsMagic;
  return AtOrUnder(Path, "/proc") ? kProcMagic : kSysfsMagic;
}

bool FirmwareFiles::FromHostPath(const std::string &Host, std::string &Path) const {
  if (root_.empty() || !AtOrUnder(Host, root_)) return false;
  Path = Host.size() == root_.size() ? "/" : Host.substr(root_.size());
  return true;
}

void FirmwareFiles::AddStatic(Tree &T) {
  const Firmware &F = session_.machine().firmware;
  auto Dir = [&T](const std::string &Path) { T[Path] = Node{Kind::Directory, 0755, ""}; };
  auto File = [&T](const std::string &Path, mode_t Mode, std::string Bytes) {
    T[Path] = Node{Kind::File, Mode, std::move(Bytes)};
  };
  Dir("/sys/firmware");
  SystemPath Systab = session_.ResolveSystemPath(SYSFS_SYSTAB_PATH);
  if (Systab.kind == SystemPath::Redirected) {
    Dir("/sys/firmware/efi");
    File("/sys/firmware/efi/systab", 0400, ReadRunFile(Systab.file));
    File("/sys/firmware/efi/fw_platform_size", 0444, "64\n");
    Dir(kEfivarsPath);
  }
  SystemPath ProcSystab = session_.ResolveSystemPath(PROC_SYSTAB_PATH);
  if (ProcSystab.kind == SystemPath::Redirected) {
    Dir("/proc/efi");
    File("/proc/efi/systab", 0444, ReadRunFile(ProcSystab.file));
  }
  if (F.smbiosEntry == SmbiosEntry::None) return;
  const std::vector<uint8_t> &Table = session_.SmbiosTable();
  uint64_t Address = session_.TableAddress();
  uint32_t Length = (uint32_t)Table.size();
  std::vector<uint8_t> EntryPoint;
  // The kernel prefers the 64-bit entry point where the firmware gives both.
  switch (F.smbiosEntry) {
  case SmbiosEntry::Legacy:
    EntryPoint = BuildEntryPoint32(Address, Length, session_.SmbiosCount(), LargestSmbiosStructure(Table));
    break;
  case SmbiosEntry::Dmi: EntryPoint = BuildDmiEntryPoint(Address, Length, session_.SmbiosCount()); break;
  default: EntryPoint = BuildEntryPoint64(Address, Length); break;
  }
  Dir("/sys/firmware/dmi");
  Dir("/sys/firmware/dmi/tables");
  File("/sys/firmware/dmi/tables/smbios_entry_point", 0400, std::string(EntryPoint.begin(), EntryPoint.end()));
  File("/sys/firmware/dmi/tables/DMI", 0400, std::string(Table.begin(), Table.end()));
  Dir("/sys/class/dmi");
  T["/sys/class/dmi/id"] = Node{Kind::Link, 0777, "../../devices/virtual/dmi/id"};
  Dir("/sys/devices/virtual/dmi");
  Dir("/sys/devices/virtual/dmi/id");
  for (const DmiIdFile &D : DmiIdFiles(Table)) File("/sys/devices/virtual/dmi/id/" + D.name, D.mode, D.text);
  T["/sys/devices/virtual/dmi/id/subsystem"] = Node{Kind::Link, 0777, "../../../../class/dmi"};
}

void FirmwareFiles::AddEfivars(Tree &T) {
  if (T.count(kEfivarsPath) == 0) return;
  for (const Variable &V : session_.machine().variables) {
    uint32_t Attributes = V.attributes;
    std::string Bytes((const char *)&Attributes, 4);
    Bytes.append(V.data.begin(), V.data.end());
    std::string Guid = GuidToText(V.guid);
    for (char &C : Guid) C = (char)tolower((unsigned char)C);
    T[std::string(kEfivarsPath) + "/" + V.name + "-" + Guid] = Node{Kind::File, 0644, std::move(Bytes)};
  }
}

bool FirmwareFiles::Write(const std::string &Path, const Node &N) {
  std::string Host = HostPath(Path);
  switch (N.kind) {
  case Kind::Directory: return mkdir(Host.c_str(), N.mode) == 0 || errno == EEXIST;
  case Kind::Link: return symlink(N.content.c_str(), Host.c_str()) == 0 || errno == EEXIST;
  case Kind::File: break;
  default: return true;
  }
  // A file the run made read-only is written again when its variable changes.
  chmod(Host.c_str(), 0600);
  int Fd = open(Host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (Fd < 0) return false;
  bool Ok = write(Fd, N.content.data(), N.content.size()) == (ssize_t)N.content.size() && fchmod(Fd, N.mode) == 0;
  close(Fd);
  return Ok;
}

bool FirmwareFiles::Start(std::string &Error) {
  const char *Tmp = getenv("TMPDIR");
  std::string Template = std::string(Tmp != nullptr && *Tmp == '/' ? Tmp : "/tmp") + "/kelsim-exec.XXXXXX";
  std::vector<char> Name(Template.begin(), Template.end());
  Name.push_back('\0');
  if (mkdtemp(Name.data()) == nullptr) {
    Error = "cannot create the firmware files in " + Template + ": " + strerror(errno);
    return false;
  }
  root_ = Name.data();
  // Every directory on the way to the served files, as the host has them.
  for (const char *Dir : {"/sys", "/sys/class", "/sys/devices", "/sys/devices/virtual", "/proc", "/dev"})
    mkdir((root_ + Dir).c_str(), 0755);
  AddStatic(tree_);
  AddEfivars(tree_);
  for (const auto &[Path, N] : tree_) {
    if (!Write(Path, N)) {
      Error = "cannot write the firmware file " + HostPath(Path) + ": " + strerror(errno);
      return false;
    }
  }
  syncedChanges_ = session_.Changes();
  return true;
}

void FirmwareFiles::Sync() {
  if (syncedChanges_ == session_.Changes() || root_.empty()) return;
  syncedChanges_ = session_.Changes();
  auto Top = tree_.find(kEfivarsPath);
  if (Top == tree_.end()) return;
  Tree Now{*Top};
  AddEfivars(Now);
  for (auto It = tree_.upper_bound(kEfivarsPath); It != tree_.end() && AtOrUnder(It->first, kEfivarsPath);) {
    if (Now.count(It->first) == 0) {
      unlink(HostPath(It->first).c_str());
      It = tree_.erase(It);
    } else {
      ++It;
    }
  }
  for (auto &[Path, N] : Now) {
    if (Path == kEfivarsPath) continue;
    auto Old = tree_.find(Path);
    if (Old != tree_.end() && Old->second.content == N.content) continue;
    Write(Path, N);
    tree_[Path] = N;
  }
}

FirmwareFiles::Entry FirmwareFiles::Lookup(const std::string &Path) {
  Entry E;
  if (!Guarded(Path)) return E;
  Sync();
  E.kind = Kind::Missing;
  auto It = tree_.find(Path);
  if (It != tree_.end()) {
    E.kind = It->second.kind;
    E.mode = It->second.mode;
    if (E.kind == Kind::Link) E.target = It->second.content;
    return E;
  }
  // A file the program created in the efivars directory, before its first
  // write makes the variable.
  std::string Name;
  EFI_GUID Guid;
  struct stat S;
  if (EfivarName(Path, Name, Guid) && lstat(HostPath(Path).c_str(), &S) == 0 && S_ISREG(S.st_mode)) {
    E.kind = Kind::File;
    E.mode = 0644;
  }
  return E;
}

std::vector<std::pair<std::string, unsigned char>> FirmwareFiles::List(const std::string &Dir) {
  Sync();
  std::vector<std::pair<std::string, unsigned char>> Names;
  auto Type = [](Kind K) -> unsigned char {
    return K == Kind::Directory ? DT_DIR : K == Kind::Link ? DT_LNK : DT_REG;
  };
  std::string Prefix = Dir + "/";
  if (Dir == kEfivarsPath) {
    std::set<std::string> Listed;
    for (const Variable &V : session_.machine().variables) {
      std::string Guid = GuidToText(V.guid);
      for (char &C : Guid) C = (char)tolower((unsigned char)C);
      Names.push_back({V.name + "-" + Guid, DT_REG});
      Listed.insert(Names.back().first);
    }
    // The files the program made whose variable is still to be written.
    if (DIR *D = opendir(HostPath(Dir).c_str())) {
      while (struct dirent *E = readdir(D))
        if (E->d_type == DT_REG && Listed.count(E->d_name) == 0) Names.push_back({E->d_name, DT_REG});
      closedir(D);
    }
    return Names;
  }
  for (auto It = tree_.upper_bound(Dir); It != tree_.end() && AtOrUnder(It->first, Dir); ++It) {
    if (It->first.find('/', Prefix.size()) != std::string::npos) continue;
    Names.push_back({It->first.substr(Prefix.size()), Type(It->second.kind)});
  }
  return Names;
}

void FirmwareFiles::Remove() {
  if (root_.empty()) return;
  nftw(root_.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
  root_.clear();
}

} // namespace kelsim
