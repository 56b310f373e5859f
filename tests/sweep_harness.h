// SPDX-License-Identifier: MIT
// The robustness sweeps' shared parts: every command form as one table,
// built from the machine it runs on, and a run of the tool in the test
// process.
//
// The sweeps make thousands of runs, so a run serves the tool on the
// emulated side in this process, as `kelsim run` does, with its standard
// streams turned to memory files: no exec, no machine file, no sanitizer
// start-up, and no fork, whose copy of a sanitized process costs more than
// the run. A password dialog's keys wait on a pseudo-terminal as standard
// input. A run gives what the user and the firmware saw: standard output
// and error, the exit status, the machine's state, the request trace, and
// the pool's account of the run. A sanitizer's report ends the test process
// with the report on its standard error, so a sweep that passes had none.
#ifndef KELCFG_TESTS_SWEEP_HARNESS_H
#define KELCFG_TESTS_SWEEP_HARNESS_H

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_harness.h"
#include "emulator/machine.h"
#include "emulator/machine_compare.h"
#include "pty_harness.h"

namespace kelcfg_test {

// The machine's state as the user could tell it apart: one entry per setup
// item ("item 3 Name": its value or elements), per variable ("var GUID
// Name": attributes and data; absent when deleted), per password and the
// flash lock; kelsim's own facts of a machine.
typedef kelsim::MachineFacts MachineState;
inline MachineState StateOf(const kelsim::Machine &M) { return kelsim::FactsOf(M, kelsim::Facts::State); }

struct SweepForm {
  SweepForm(std::string Label, std::vector<std::string> Args, std::string Input = "", std::vector<PtyStep> Steps = {})
      : label(std::move(Label)), args(std::move(Args)), input(std::move(Input)), steps(std::move(Steps)) {}
  std::string label;
  std::vector<std::string> args; // "{in}" and "{out}" stand for the form's files
  std::string input;             // what {in} holds
  std::vector<PtyStep> steps;    // keys typed on a pseudo-terminal, in order
  bool passwords = false;        // on the machine with both passwords set
  bool locked = false;           // and the flash locked
  // Writes that go as one (the setup items of an array write, the boot
  // order with the options a reset deletes), so that "half done" means one
  // of them partly applied; otherwise each item and variable stands alone.
  bool arrayWrite = false;
};

// Every command form on machine M, with items of each kind and values that
// change them taken from M; a form whose item kind M lacks is left out.
std::vector<SweepForm> SweepForms(const kelsim::Machine &M);
// The forms' labels, in the table's order, known without a machine.
const std::vector<std::string> &SweepFormLabels();
// The form of that label on M, or null.
const SweepForm *FindForm(const std::vector<SweepForm> &Forms, const std::string &Label);
// The entries of M's boot order; none when it has none.
std::vector<unsigned> BootEntries(const kelsim::Machine &M);
// The size of each catalogue area (by type), as the firmware of M serves it;
// M stays as it is.
std::map<uint32_t, uint64_t> AreaSizes(kelsim::Machine &M);
// A built-in profile's machine.
kelsim::Machine SweepMachine(const std::string &Profile);
// Gives M the passwords and the lock that form F asks for (cheap hashes, so
// that a check costs little).
void ApplyVariant(kelsim::Machine &M, const SweepForm &F);
// The machine a form runs on.
kelsim::Machine FormMachine(const std::string &Profile, const SweepForm &F);

struct ToolRun {
  ProcessResult process; // the tool's output and exit status
  MachineState state;    // after the run
  std::vector<nlohmann::json> trace;
  bool outFileExists = false;
  std::string outFile;           // what {out} holds after the run
  unsigned long allocations = 0; // pool allocations the run asked for
  long outstanding = 0;          // pool buffers it did not release
  size_t typed = 0;              // terminal steps whose prompt showed
  // What the run kept that it should have given back, one line each: a
  // descriptor left open, the run lock still held or still naming this
  // process, the lock released before the mailbox and the port; "" when
  // none.
  std::string leftovers;
  uint64_t lockPausedNanoseconds = 0; // the pauses at the run lock, as served
};

struct RunSetup {
  unsigned long failAlloc = 0; // 0: none fails
  bool trace = false;
  bool state = true;
};

// A test name for a form's label: "-rf -o" gives "_rf__o".
std::string FormTestName(const ::testing::TestParamInfo<std::string> &Info);

// A form's files, made once per form in a directory of their own.
class FormFiles {
public:
  explicit FormFiles(const SweepForm &F);
  const std::vector<std::string> &args() const { return args_; }
  const std::string &out() const { return out_; }

private:
  ScopedTempDir dir_;
  std::string out_;
  std::vector<std::string> args_;
};

// One form of the table on the demo machine, with its machine and files.
struct DemoForm {
  explicit DemoForm(const std::string &Label);
  SweepForm form;
  kelsim::Machine machine;
  FormFiles files;
};

// Runs form F on M, which is as it was afterwards.
ToolRun RunTool(kelsim::Machine &M, const SweepForm &F, const FormFiles &Files, const RunSetup &Setup = {});

// S's entry of Key, "(absent)" where it has none.
inline std::string StateValue(const MachineState &S, const std::string &Key) { return kelsim::FactOf(S, Key); }
// "key: before -> after" for each entry that differs.
inline std::string StateDifference(const MachineState &Before, const MachineState &After) {
  return kelsim::FactsDifference(Before, After);
}

} // namespace kelcfg_test

#endif
