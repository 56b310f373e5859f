// SPDX-License-Identifier: MIT
// One change as kelcfg-apply reports it, in the record kelsim's try and diff
// also print (kelsim(1), CHANGES): kind, name, before and after, with the
// line of FILE; and the line --diff prints for it.
#ifndef KELCFG_APPLY_CHANGE_RECORD_H
#define KELCFG_APPLY_CHANGE_RECORD_H

#include <string>

#include <nlohmann/json.hpp>

#include "setting.h"

namespace kelapply {

nlohmann::json ChangeJson(const Change &C);
// "Name: before -> after"; the boot order's kept entries marked "(kept)".
std::string ChangeText(const Change &C);

} // namespace kelapply

#endif
