// SPDX-License-Identifier: MIT
// `kelsim show`: a person's view of the firmware state. show.cpp puts it
// together from the parts in show_items.cpp and show_boot.cpp; with --json
// the object of `kelcfg-apply --show --json` (show_json.cpp).
#ifndef KELSIM_SHOW_H
#define KELSIM_SHOW_H

#include <string>

#include <nlohmann/json.hpp>

#include "emulator/machine.h"

namespace kelsim {

std::string ShowMachine(const Machine &M);

void ShowItems(const Machine &M, std::string &Out);
void ShowBoot(const Machine &M, std::string &Out);
// The sources of a twin and what it changed of the server (show_twin.cpp).
void ShowImportSources(const Machine &M, std::string &Out);

nlohmann::ordered_json ShowMachineJson(const Machine &M);

} // namespace kelsim

#endif
