// The built-in machine profiles.
#ifndef KELSIM_PROFILES_H
#define KELSIM_PROFILES_H

#include <string>

#include <nlohmann/json.hpp>

namespace kelsim {

// "demo", "minimal", "synthetic:N". False when NAME is none of them.
bool BuiltinProfile(const std::string &Name, nlohmann::json &Out, std::string &Error);

} // namespace kelsim

#endif
