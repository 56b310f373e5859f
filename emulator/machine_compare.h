// SPDX-License-Identifier: MIT
// When two machines are the same machine: the one definition, for kelsim
// diff, the tests' sweeps and the fuzz targets. A machine is compared as
// named facts, so that a difference can be named as well as found.
#ifndef KELSIM_MACHINE_COMPARE_H
#define KELSIM_MACHINE_COMPARE_H

#include <map>
#include <string>

#include "machine.h"

namespace kelsim {

// "item K NAME", "var GUID NAME", "password admin", ... to the fact's text.
typedef std::map<std::string, std::string> MachineFacts;

enum class Facts {
  State,     // what the firmware changes: values, variables, passwords set or not, the lock
  Everything // and how the machine is made: firmware, item definitions, areas, hashes, platform, faults
};

MachineFacts FactsOf(const Machine &M, Facts Which);

// The fact's text, or "(absent)".
std::string FactOf(const MachineFacts &F, const std::string &Key);

// One line "FACT: BEFORE -> AFTER" for each fact that differs, in the
// facts' order ("(absent)" where one side lacks it); "" when none does.
std::string FactsDifference(const MachineFacts &Before, const MachineFacts &After);

// The first fact in which A and B differ, or "" when they are the same
// machine. Where each was loaded from, or imported from, is not part of the
// machine.
std::string FirstDifference(const Machine &A, const Machine &B, Facts Which = Facts::Everything);

} // namespace kelsim

#endif
