// SPDX-License-Identifier: MIT
// Small machines holding exactly the UEFI variables a case needs, for the
// command-line cases and for the in-process cases of the variable commands.
#ifndef KELCFG_TESTS_UEFI_FIXTURE_H
#define KELCFG_TESTS_UEFI_FIXTURE_H

#include <stdio.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "KelCfg/channel.h"
#include "cli_harness.h"
#include "emulated_machine.h"
#include "emulator/machine_file.h"

namespace kelcfg_test {

// One setup item, so that the catalogue loads, and the given variables.
inline nlohmann::json VariableMachine(const nlohmann::json &Variables,
                                      const nlohmann::json &Faults = nlohmann::json::array()) {
  return {{"format", 1},
          {"items", {{{"name", "QuietBoot"}, {"kind", "checkbox"}, {"options", {0, 1}}, {"default", 1}}}},
          {"variables", Variables},
          {"faults", Faults}};
}

inline nlohmann::json BootOption(const std::string &Name, unsigned Attributes, const std::string &Description) {
  return {{"name", Name}, {"loadOption", {{"attributes", Attributes}, {"description", Description}}}};
}

// One line per variable request of a trace: "71 BootOrder len 0 rc 0x8000000000000005".
inline std::vector<std::string> VariableRequests(const std::vector<nlohmann::json> &Trace) {
  std::vector<std::string> Out;
  for (const nlohmann::json &E : Trace) {
    if (!E.contains("sub") || (E["sub"] != 71 && E["sub"] != 72)) continue;
    // A request answered by an injected fault carries no variable fields.
    Out.push_back(std::to_string(E["sub"].get<int>()) + " " + E.value("variable", std::string("?")) + " len " +
                  (E.contains("len") ? E["len"].dump() : "?") + " rc " + E["rc"].get<std::string>());
  }
  return Out;
}

// The lines the tool prints for a variable it could not read, where the
// failed read says nothing itself: the firmware has no such variable, or it
// refused the read. Scripts tell the two apart by these texts.
inline std::string AbsentLine(const std::string &Variable) {
  return Variable + " cannot be read: the firmware has no such variable\n";
}
inline std::string RefusedLine(const std::string &Variable) {
  return Variable + " cannot be read: the firmware refused to read it\n";
}

// The variable of a machine file as it was saved, or null.
inline nlohmann::json StoredVariable(const nlohmann::json &State, const std::string &Name) {
  for (const nlohmann::json &V : State["variables"])
    if (V["name"] == Name) return V;
  return nullptr;
}

// The variable commands called in-process on an emulated machine, with what
// they print and the requests they make.
class InProcessMachine : public testing::Test {
protected:
  void TearDown() override {
    CloseSMICommunication();
    machine_.reset();
  }
  // A fresh machine each time, with a fresh trace.
  void Start(const nlohmann::json &Variables, const nlohmann::json &Faults = nlohmann::json::array()) {
    CloseSMICommunication();
    machine_.reset();
    unlink(trace_.c_str());
    machine_ = std::make_unique<EmulatedMachine>();
    std::string Error;
    ASSERT_TRUE(kelsim::ParseMachine(VariableMachine(Variables, Faults), "test", machine_->machine, Error)) << Error;
    machine_->Start(trace_);
    ASSERT_EQ(SetupSMICommunication(), 0);
  }
  kelsim::Machine &machine() { return machine_->machine; }
  bool Modified() { return machine_->session.Modified(); }
  const kelsim::Variable *Stored(const std::string &Name, const EFI_GUID &Guid) {
    return kelsim::FindVariable(machine_->machine, Name, Guid);
  }
  // Every trace entry so far.
  std::vector<nlohmann::json> Trace() { return ReadTrace(trace_); }
  std::vector<std::string> Requests() { return VariableRequests(Trace()); }
  // Runs Call with standard output captured; gives what it printed.
  template <typename F> std::string Printed(F Call) {
    fflush(stdout);
    testing::internal::CaptureStdout();
    Call();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

private:
  ScopedTempDir dir_;
  std::string trace_ = dir_.File("trace.jsonl");
  std::unique_ptr<EmulatedMachine> machine_;
};

} // namespace kelcfg_test

#endif
