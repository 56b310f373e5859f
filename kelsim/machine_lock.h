// SPDX-License-Identifier: MIT
// The machine file a command works on: the default machine, the lock
// against concurrent runs, the atomic save.
#ifndef KELSIM_MACHINE_LOCK_H
#define KELSIM_MACHINE_LOCK_H

#include <string>

#include "emulator/machine.h"

namespace kelsim {

// The per-user machine used without --machine, created from the default
// profile on first use.
std::string DefaultMachinePath();

// A machine file held under an exclusive lock for one command. Open() creates
// the default machine when Path is empty and it does not exist yet.
class MachineLock {
public:
  MachineLock() = default;
  ~MachineLock();
  MachineLock(const MachineLock &) = delete;
  MachineLock &operator=(const MachineLock &) = delete;

  bool Open(const std::string &Path, std::string &Error);
  const std::string &path() const { return path_; }
  Machine &machine() { return machine_; }
  // Saves the machine atomically while the lock is held.
  bool Save(std::string &Error);

private:
  std::string path_;
  int fd_ = -1;
  Machine machine_;
};

} // namespace kelsim

#endif
