// SPDX-License-Identifier: MIT
// The demo server: a realistic two-socket machine. demo_profile.cpp holds
// its variables and puts the profile together; demo_items.cpp its setup items.
#ifndef KELSIM_DEMO_PROFILE_H
#define KELSIM_DEMO_PROFILE_H

#include <nlohmann/json.hpp>

namespace kelsim {

nlohmann::json DemoProfile();
nlohmann::json DemoItems();

} // namespace kelsim

#endif
