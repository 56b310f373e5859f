// SPDX-License-Identifier: MIT
// Runs KelCfg on an emulated machine with a pseudo-terminal as its standard
// input and output, the way a person at a console types passwords.
//
// Keys are typed only once the tool waits for them: after the step's prompt
// has reached the terminal (the C library flushes standard output when a
// terminal is read) and the terminal has left canonical mode. Typed earlier,
// the line discipline would edit and echo them itself.
#ifndef KELCFG_TESTS_PTY_HARNESS_H
#define KELCFG_TESTS_PTY_HARNESS_H

#include <functional>
#include <string>
#include <vector>

#include "cli_harness.h"

namespace kelcfg_test {

struct PtyStep {
  std::string prompt; // text the terminal shows before the keys are typed
  std::string keys;
  std::function<void()> whileAsked = nullptr; // run once the tool waits, before the keys
};

// KelCfg with Args on machine M. `out` holds every byte the tool wrote to the
// terminal (output post-processing is off, so bytes arrive as written);
// `err` is standard error, a pipe. A step whose prompt never comes fails the
// run: status -1 and a note in `err`.
CliResult RunOnTerminal(const TestMachine &M, const std::vector<std::string> &Args, const std::vector<PtyStep> &Steps);
// The same for any command line (Argv[0] is the program path); no trace.
CliResult RunArgvOnTerminal(const std::vector<std::string> &Argv, const std::vector<PtyStep> &Steps);

} // namespace kelcfg_test

#endif
