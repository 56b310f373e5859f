// SPDX-License-Identifier: MIT
// Opening a machine file for one command: the default machine, the lock
// against concurrent runs, the atomic save.
#include "machine_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "emulator/machine_file.h"
#include "emulator/machine_save.h"
#include "profiles/profiles.h"

namespace kelsim {

std::string DefaultMachinePath() {
  const char *State = getenv("XDG_STATE_HOME");
  if (State != nullptr && State[0] == '/') return std::string(State) + "/kelsim/machine.json";
  const char *Home = getenv("HOME");
  return std::string(Home != nullptr && Home[0] != '\0' ? Home : "/root") + "/.local/state/kelsim/machine.json";
}

namespace {

bool MakeParents(const std::string &Path, std::string &Error) {
  for (size_t Slash = Path.find('/', 1); Slash != std::string::npos; Slash = Path.find('/', Slash + 1)) {
    std::string Dir = Path.substr(0, Slash);
    if (mkdir(Dir.c_str(), 0700) != 0 && errno != EEXIST) {
      Error = "cannot create " + Dir + ": " + strerror(errno);
      return false;
    }
  }
  return true;
}

bool CreateDefaultMachine(const std::string &Path, std::string &Error) {
  Machine M;
  return MakeParents(Path, Error) && LoadProfile(kDefaultProfile, M, Error) && SaveMachineFile(Path, M, Error);
}

} // namespace

MachineLock::~MachineLock() {
  if (fd_ >= 0) close(fd_);
}

bool MachineLock::Open(const std::string &Path, std::string &Error) {
  path_ = Path.empty() ? DefaultMachinePath() : Path;
  if (Path.empty() && access(path_.c_str(), F_OK) != 0 && !CreateDefaultMachine(path_, Error)) return false;
  // The file is replaced by rename on every save, so a lock taken on an inode
  // that has since been replaced is taken again on the new one.
  for (;;) {
    fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      Error = path_ + ": " + strerror(errno);
      return false;
    }
    if (flock(fd_, LOCK_EX) != 0) {
      Error = path_ + ": cannot lock: " + strerror(errno);
      return false;
    }
    struct stat Locked, Current;
    if (fstat(fd_, &Locked) == 0 && stat(path_.c_str(), &Current) == 0 && Locked.st_ino == Current.st_ino &&
        Locked.st_dev == Current.st_dev)
      break;
    close(fd_);
    fd_ = -1;
  }
  return LoadMachineFile(path_, machine_, Error);
}

bool MachineLock::Save(std::string &Error) { return SaveMachineFile(path_, machine_, Error); }

} // namespace kelsim
