// SPDX-License-Identifier: MIT
// The built-in machine profiles, and loading a profile by name or file.
#ifndef KELSIM_PROFILES_H
#define KELSIM_PROFILES_H

#include <string>

#include <nlohmann/json.hpp>

#include "emulator/machine.h"

namespace kelsim {

// The one a machine is made from when no profile is named.
extern const char kDefaultProfile[];

// Each name with its description, for help.
std::string DescribeBuiltinProfiles();

// The document of built-in profile Name; false when Name is none of them.
bool BuiltinProfile(const std::string &Name, nlohmann::json &Out, std::string &Error);
// A machine from a built-in profile or a profile file (a machine file).
// Built-in names win over files of the same name; "./demo" names the file.
bool LoadProfile(const std::string &Profile, Machine &M, std::string &Error);

} // namespace kelsim

#endif
