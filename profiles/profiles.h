// SPDX-License-Identifier: MIT
// The built-in machine profiles, and loading a profile by name or file.
#ifndef KELSIM_PROFILES_H
#define KELSIM_PROFILES_H

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "machine.h"

namespace kelsim {

struct BuiltinProfileEntry {
  const char *name;
  const char *argument; // what follows "name:" (as help shows it), or null for none
  const char *description;
  bool (*build)(const std::string &Argument, nlohmann::json &Out, std::string &Error);
};

// Every built-in profile, in the order help lists them.
const std::vector<BuiltinProfileEntry> &BuiltinProfiles();
// The one a machine is made from when no profile is named.
extern const char kDefaultProfile[];

// The names as users write them ("demo", "synthetic:N"), separated by ", "
// and by Last before the last one.
std::string BuiltinProfileNames(const char *Last);
// Each name with its description, for help.
std::string DescribeBuiltinProfiles();

// The document of built-in profile Name; false when Name is none of them.
bool BuiltinProfile(const std::string &Name, nlohmann::json &Out, std::string &Error);
// A machine from a built-in profile or a profile file (a machine file).
// Built-in names win over files of the same name; "./demo" names the file.
bool LoadProfile(const std::string &Profile, Machine &M, std::string &Error);

} // namespace kelsim

#endif
