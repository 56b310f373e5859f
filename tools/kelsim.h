// kelsim's command line: one function per command.
#ifndef KELSIM_TOOLS_H
#define KELSIM_TOOLS_H

#include <string>

#include "machine.h"

namespace kelsim {

constexpr int kKelsimError = 125;

// Each takes the arguments after the command word and returns the exit status.
int CmdNew(int argc, char **argv);
int CmdRun(int argc, char **argv);
int CmdExec(int argc, char **argv);
int CmdShow(int argc, char **argv);
int CmdBoot(int argc, char **argv);
int CmdHelp();

// Prints "kelsim: MESSAGE" on standard error and returns 125.
int KelsimError(const std::string &Message);

// The per-user machine used without --machine, created from the demo profile
// on first use.
std::string DefaultMachinePath();

// A machine file held under an exclusive lock for one command. Open() creates
// the default machine when Path is empty and it does not exist yet.
class MachineLock {
public:
  MachineLock() = default;
  MachineLock(const MachineLock &) = delete;
  MachineLock &operator=(const MachineLock &) = delete;
  ~MachineLock();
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
