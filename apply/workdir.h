// SPDX-License-Identifier: MIT
// The private directory for the files handed to KelCfg: made with mode
// 0700 where nobody else can place or read a file, and reached only
// through the descriptor opened when it was made, never again by its name
// under $TMPDIR, which whoever may rename entries there could swap for a
// link between two steps. Removed with everything in it at exit, also when
// a signal ends the run.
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
  // The path of one of the fixed file names below, through the directory's
  // descriptor (/proc/self/fd/N/Name). The descriptor is inherited by
  // KelCfg at the same number, so the path means the same file to both.
  std::string Path(const char *Name) const;
  bool Write(const char *Name, const std::string &Text, std::string &Error) const;
  bool Read(const char *Name, std::string &Text, std::string &Error) const;

private:
  int fd_ = -1;
};

// The names of the files kelcfg-apply hands to KelCfg.
extern const char kReadRequest[], kReadAnswer[], kWriteFile[], kVerifyRequest[], kVerifyAnswer[];

} // namespace kelapply

#endif
