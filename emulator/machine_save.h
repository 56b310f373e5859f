// Writing machine files back: the current state in the file's own forms.
#ifndef KELSIM_MACHINE_SAVE_H
#define KELSIM_MACHINE_SAVE_H

#include <string>

#include <nlohmann/json.hpp>

#include "machine.h"

namespace kelsim {

nlohmann::json MachineToJson(const Machine &M);
// Writes to a temporary file beside Path, fsyncs it and renames it over Path.
bool SaveMachineFile(const std::string &Path, const Machine &M, std::string &Error);

} // namespace kelsim

#endif
