// SPDX-License-Identifier: MIT
// kelsim try: what a KelCfg command would change on a machine, seen on a
// copy of it; the machine itself is never written.
#include <stdio.h>
#include <unistd.h>

#include "commands.h"
#include "machine_diff.h"
#include "machine_lock.h"
#include "run_kelcfg.h"
#include "run_options.h"

namespace kelsim {

namespace {

// With --json standard output carries the JSON object alone; the tool's
// text, its password prompts included, goes to standard error meanwhile.
class OutputToStandardError {
public:
  explicit OutputToStandardError(bool On) {
    if (!On) return;
    fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    if (saved_ >= 0) dup2(STDERR_FILENO, STDOUT_FILENO);
  }
  ~OutputToStandardError() {
    if (saved_ < 0) return;
    fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  OutputToStandardError(const OutputToStandardError &) = delete;
  OutputToStandardError &operator=(const OutputToStandardError &) = delete;

private:
  int saved_ = -1;
};

} // namespace

int CmdTry(const Command &Self, int argc, char **argv) {
  RunOptions O;
  if (int Status = ReadRunOptions(Self, kTakesJson, argc, argv, O); Status != kGoOn) return Status;

  std::string Error;
  MachineLock Lock;
  if (!Lock.Open(O.machine, Error)) return KelsimError(Error);
  const Machine &Before = Lock.machine();
  Machine Copy = Before;
  int Status = 0;
  {
    OutputToStandardError Redirect(O.json);
    Session S;
    if (!S.Start(Copy, "", Error)) return KelsimError(Error);
    Status = RunKelCfg(S, O.args, 0);
    S.Finish();
  }

  std::vector<Change> Changes = MachineChanges(Before, Copy);
  if (!O.json)
    return PrintOutput(Self, "\n" + ChangesText(Changes, "What the run would change (nothing was kept)"), Status);
  nlohmann::ordered_json Report = {{"status", Status}, {"changes", ChangesJson(Changes)}};
  return PrintOutput(Self, JsonLine(Report), Status);
}

} // namespace kelsim
