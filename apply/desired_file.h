// SPDX-License-Identifier: MIT
// The desired-state file: KelCfg's configuration-file format, read strictly.
// A line that KelCfg would read differently from what it plainly says (a
// value off its fixed position, a number with trailing text, a boot option
// number KelCfg would skip) is refused, so that the file means the same to
// both programs.
#ifndef KELCFG_APPLY_DESIRED_FILE_H
#define KELCFG_APPLY_DESIRED_FILE_H

#include <string>
#include <vector>

#include "setting.h"

namespace kelapply {

constexpr size_t kLineLimit = 65536;
constexpr size_t kListLimit = 1024;     // elements KelCfg reads from one line
constexpr size_t kBootOrderLimit = 204; // entries that fit KelCfg's 1023-character boot order text
constexpr size_t kLanguageLimit = 1023;

// Errors name the file and the line: "FILE:LINE: problem".
bool ParseDesiredFile(const std::string &Path, const std::string &Text, std::vector<Setting> &Out,
                      std::vector<std::string> &Errors);

} // namespace kelapply

#endif
