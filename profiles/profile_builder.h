// SPDX-License-Identifier: MIT
// Helpers that build machine-file JSON for the built-in profiles, in the
// same high-level form a user writes.
#ifndef KELSIM_PROFILE_BUILDER_H
#define KELSIM_PROFILE_BUILDER_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelsim {

using OptionList = std::vector<std::pair<uint64_t, std::string>>;

nlohmann::json OneOfItem(const std::string &Name, const std::string &Text, int Width, uint64_t Default,
                         const OptionList &Options);
nlohmann::json CheckboxItem(const std::string &Name, const std::string &Text, int Width, uint64_t Default);
nlohmann::json NumericItem(const std::string &Name, const std::string &Text, int Width, uint64_t Default, uint64_t Min,
                           uint64_t Max);
nlohmann::json OrderedListItem(const std::string &Name, const std::string &Text, int Width, const OptionList &Options);

// A profile document with the given items and variables and every other key
// at its default.
nlohmann::json ProfileDocument(nlohmann::json Items, nlohmann::json Variables);

} // namespace kelsim

#endif
