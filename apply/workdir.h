// SPDX-License-Identifier: MIT
// The private directory for the files handed to KelCfg: made with mode
// 0700 where nobody else can place or read a file, removed with everything
// in it at exit, also when a signal ends the run.
#ifndef KELCFG_APPLY_WORKDIR_H
#define KELCFG_APPLY_WORKDIR_H

#include <string>

namespace kelapply {

class WorkDir {
public:
  WorkDir() = default;
  WorkDir(const WorkDir &) = delete;
  WorkDir &operator=(const WorkDir &) = delete;
  ~WorkDir();

  bool Create(std::string &Error);
  // A path in the directory for one of the few fixed file names below.
  std::string Path(const char *Name) const { return dir_ + "/" + Name; }

private:
  std::string dir_;
};

// The names of the files kelcfg-apply hands to KelCfg.
extern const char kReadRequest[], kReadAnswer[], kWriteFile[], kVerifyRequest[], kVerifyAnswer[];

} // namespace kelapply

#endif
