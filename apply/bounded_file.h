// SPDX-License-Identifier: MIT
// Whole files in memory, never past a bound.
#ifndef KELCFG_APPLY_BOUNDED_FILE_H
#define KELCFG_APPLY_BOUNDED_FILE_H

#include <stddef.h>

#include <string>

namespace kelapply {

// Desired-state files and KelCfg's output files stay far below this.
constexpr size_t kFileLimit = 16u << 20;

bool ReadBoundedFile(const std::string &Path, std::string &Out, std::string &Error);
// A file of the private directory Dir, by its bare name; never through a link.
bool ReadBoundedFileAt(int Dir, const char *Name, std::string &Out, std::string &Error);
bool WriteNewFileAt(int Dir, const char *Name, const std::string &Text, std::string &Error);

} // namespace kelapply

#endif
