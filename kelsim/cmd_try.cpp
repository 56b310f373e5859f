// SPDX-License-Identifier: MIT
// kelsim try: what a KelCfg command would change on a machine, seen on a
// copy of it; the machine itself is never written.
#include <stdio.h>
#include <unistd.h>

#include "commands.h"
#include "machine_diff.h"
#include "machine_lock.h"
#include "output_tee.h"
#include "run_kelcfg.h"
#include "run_options.h"
#include "tool_refusals.h"

namespace kelsim {

namespace {

// What KelCfg refused or did not find ends a strict try with 1, whatever the
// tool's own status: the tool lets both pass on purpose (files span firmware
// versions), a rollout check must not.
constexpr int kStrictRefusal = 1;

} // namespace

int CmdTry(const Command &Self, int argc, char **argv) {
  RunOptions O;
  if (int Status = ReadRunOptions(Self, kTakesJson | kTakesStrict, argc, argv, O); Status != kGoOn) return Status;

  std::string Error;
  MachineLock Lock;
  if (!Lock.Open(O.machine, Error)) return KelsimError(Error);
  const Machine &Before = Lock.machine();
  Machine Copy = Before;
  int Status = 0;
  ToolRefusals Refusals;
  {
    // With --json standard output carries the JSON object alone; the tool's
    // text, its password prompts included, goes to standard error meanwhile.
    OutputTee Tee(O.json ? STDERR_FILENO : STDOUT_FILENO, O.json);
    Session S;
    if (!S.Start(Copy, "", Error)) return KelsimError(Error);
    Status = RunKelCfg(S, O.args, 0);
    S.Finish();
    Refusals = ReadRefusals(Tee.Stop());
  }
  int Ends = O.strict && Refusals.any() ? kStrictRefusal : Status;

  std::vector<Change> Changes = MachineChanges(Before, Copy);
  if (!O.json)
    return PrintOutput(Self,
                       "\n" + ChangesText(Changes, "What the run would change (nothing was kept)") +
                           (O.strict ? RefusalsText(Refusals) : ""),
                       Ends);
  nlohmann::ordered_json Report = {{"status", Status}, {"changes", ChangesJson(Changes)}};
  AddRefusalsJson(Refusals, Report);
  return PrintOutput(Self, JsonLine(Report), Ends);
}

} // namespace kelsim
