// SPDX-License-Identifier: MIT
// Writing machine files back: the current state in the file's own forms.
#ifndef KELSIM_MACHINE_SAVE_H
#define KELSIM_MACHINE_SAVE_H

#include <string>

#include <nlohmann/json.hpp>

#include "machine.h"

namespace kelsim {

nlohmann::json MachineToJson(const Machine &M);
// Writes to a temporary file beside Path, fsyncs it and renames it over Path.
// When Path is a symbolic link, its target is replaced and the link stays.
bool SaveMachineFile(const std::string &Path, const Machine &M, std::string &Error);
// The file Path's chain of symbolic links ends at (Path itself when it is no
// link); it need not exist.
bool ResolveMachineLinks(const std::string &Path, std::string &Target, std::string &Error);

} // namespace kelsim

#endif
