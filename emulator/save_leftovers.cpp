// SPDX-License-Identifier: MIT
// A save holds an exclusive flock on its temporary file from creation to
// rename. The kernel drops the lock when the process dies, however it dies,
// so a file of the pattern that can be locked is one that no save will
// rename any more: that is the only proof taken before removing anything.
#include "save_leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelsim {

namespace {

constexpr char kTempTail[] = ".tmp.";
constexpr size_t kRandomChars = 6; // mkstemp's XXXXXX

bool IsMkstempChar(char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9'); }

// Base + ".tmp." + six of mkstemp's characters, and nothing else.
bool IsLeftoverName(const std::string &Name, const std::string &Base) {
  std::string Head = Base + kTempTail;
  if (Name.size() != Head.size() + kRandomChars || Name.compare(0, Head.size(), Head) != 0) return false;
  for (size_t K = Head.size(); K < Name.size(); K++)
    if (!IsMkstempChar(Name[K])) return false;
  return true;
}

bool SameFile(const struct stat &A, const struct stat &B) { return A.st_dev == B.st_dev && A.st_ino == B.st_ino; }

void RemoveIfAbandoned(int Dir, const char *Name) {
  struct stat Before, Opened, Now;
  if (fstatat(Dir, Name, &Before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(Before.st_mode) || Before.st_uid != geteuid())
    return;
  int Fd = openat(Dir, Name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (Fd < 0) return;
  // The lock is held over the unlink, so that a save that made this file an
  // instant ago sees it gone when its own lock holds (ClaimSaveTemp).
  if (fstat(Fd, &Opened) == 0 && SameFile(Before, Opened) && flock(Fd, LOCK_EX | LOCK_NB) == 0 &&
      fstatat(Dir, Name, &Now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(Opened, Now))
    unlinkat(Dir, Name, 0);
  close(Fd);
}

} // namespace

std::string SaveTempPattern(const std::string &Target) { return Target + kTempTail + "XXXXXX"; }

// Where the file system has no flock, no cleaner can lock the file either,
// so the save goes on unmarked.
bool ClaimSaveTemp(int Fd) {
  struct stat St;
  return flock(Fd, LOCK_EX) != 0 || fstat(Fd, &St) != 0 || St.st_nlink > 0;
}

void RemoveSaveLeftovers(const std::string &Target) {
  size_t Slash = Target.rfind('/');
  std::string DirPath = Slash == std::string::npos ? "." : Slash == 0 ? "/" : Target.substr(0, Slash);
  std::string Base = Slash == std::string::npos ? Target : Target.substr(Slash + 1);
  int Dir = open(DirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Dir < 0) return;
  DIR *Listing = fdopendir(dup(Dir));
  if (Listing != nullptr) {
    while (const struct dirent *E = readdir(Listing)) {
      if (IsLeftoverName(E->d_name, Base)) RemoveIfAbandoned(Dir, E->d_name);
    }
    closedir(Listing);
  }
  close(Dir);
}

} // namespace kelsim
