// SPDX-License-Identifier: MIT
// A catalogue loaded inside the test process from an emulated machine, for
// tests that look at the catalogue's arrays or call the value operations
// directly; and small helpers for machine files with raw catalogue areas.
#ifndef KELCFG_TESTS_CATALOGUE_FIXTURE_H
#define KELCFG_TESTS_CATALOGUE_FIXTURE_H

#include <string.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "baselibs.h"
#include "KelCfg/catalogue.h"
#include "KelCfg/channel.h"
#include "emulated_machine.h"

namespace kelcfg_test {

class LoadedCatalogue {
public:
  EmulatedMachine emulated;

  // Loads the machine file Doc and then the catalogue; returns init()'s
  // status, or -1 when the machine itself could not be set up.
  int Load(const nlohmann::json &Doc, const std::string &TracePath = "") {
    std::string Error;
    if (!kelsim::ParseMachine(Doc, "test machine", emulated.machine, Error)) {
      ADD_FAILURE() << Error;
      return -1;
    }
    emulated.Start(TracePath);
    if (SetupSMICommunication() != 0) {
      ADD_FAILURE() << "the channel does not open";
      return -1;
    }
    return init();
  }
  ~LoadedCatalogue() {
    FreeCatalogue();
    CloseSMICommunication();
  }
};

// The items of the configuration-file tests: a numeric, a one-of, a list of
// bytes and a list of two-byte elements from 10 on, whose values show the
// hexadecimal reading.
inline nlohmann::json ConfigFileItems() {
  return nlohmann::json::parse(R"([
    {"name": "Speed", "text": "Link Speed", "kind": "numeric", "width": 1, "default": 16, "min": 0, "max": 255},
    {"name": "Mode", "text": "Mode", "kind": "oneof", "width": 1, "default": 0,
     "options": [{"value": 0, "text": "Off"}, {"value": 1, "text": "On"}]},
    {"name": "Order", "text": "Order", "kind": "orderedlist", "width": 1,
     "options": [{"value": 1, "text": "One"}, {"value": 2, "text": "Two"}, {"value": 3, "text": "Three"}]},
    {"name": "Wide", "text": "Wide", "kind": "orderedlist", "width": 2,
     "options": [{"value": 10, "text": "Ten"}, {"value": 16, "text": "Sixteen"}, {"value": 257, "text": "Big"}]}
  ])");
}

// The hexadecimal form of Bytes, as the machine file's areas take it.
inline std::string Hex(const std::string &Bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string Out;
  for (unsigned char C : Bytes) {
    Out += kDigits[C >> 4];
    Out += kDigits[C & 15];
  }
  return Out;
}

// A machine file with the given items and raw area overrides.
inline nlohmann::json MachineWith(const nlohmann::json &Items, const nlohmann::json &Areas = nlohmann::json::object(),
                                  const nlohmann::json &Faults = nlohmann::json::array()) {
  return {{"format", 1}, {"items", Items}, {"areas", Areas}, {"faults", Faults}};
}

// A name/value record; names of more than 64 characters are cut there.
inline UPDATE_VALUE_PARAMETER ValueRecord(const std::string &Name, uint64_t Value) {
  UPDATE_VALUE_PARAMETER R = {};
  memcpy(R.NameString, Name.data(), std::min(Name.size(), sizeof R.NameString));
  R.ModifyValue = Value;
  return R;
}

// A number of a machine file: a JSON number or a string in C notation.
inline uint64_t JsonNumber(const nlohmann::json &J) {
  return J.is_string() ? std::stoull(J.get<std::string>(), nullptr, 0) : J.get<uint64_t>();
}

// An item's current value in a machine file: its value, or when the file has
// none yet, its default (an ordered list's options in order).
inline nlohmann::json ItemValue(const nlohmann::json &State, const std::string &Item) {
  for (const nlohmann::json &I : State["items"]) {
    if (I["name"] != Item) continue;
    if (I.contains("value")) return I["value"];
    if (I.contains("record")) return I["record"]["values"][0];
    if (I["kind"] != "orderedlist") return I.value("default", nlohmann::json(0));
    nlohmann::json List = nlohmann::json::array();
    for (const nlohmann::json &O : I["options"]) List.push_back(O["value"]);
    return List;
  }
  ADD_FAILURE() << "no item " << Item;
  return nullptr;
}

} // namespace kelcfg_test

#endif
