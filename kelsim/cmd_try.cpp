// SPDX-License-Identifier: MIT
// kelsim try: what a KelCfg command would change on a machine; the machine
// file itself is never written.
#include <stdio.h>
#include <unistd.h>

#include <algorithm>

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

// What a run can change, kept before it: the items' values, the variables,
// the passwords and the flash lock. The run itself changes the machine it
// locked, which is never saved, so that no second whole machine is made.
struct StateBefore {
  std::vector<uint64_t> values; // the items' values one after another
  std::vector<size_t> ends;     // where each item's values end in values
  std::vector<Variable> variables;
  Passwords passwords;
  Flash flash;
};

StateBefore KeepState(const Machine &M) {
  StateBefore Was{{}, {}, M.variables, M.passwords, M.flash};
  Was.ends.reserve(M.items.size());
  for (const Item &I : M.items) {
    Was.values.insert(Was.values.end(), I.value.begin(), I.value.end());
    Was.ends.push_back(Was.values.size());
  }
  return Was;
}

// The items whose values the run changed, as they were and as they are,
// with the rest of the state: all of what the change list compares. A run
// changes values only, never which items there are.
void ChangedState(const StateBefore &Was, const Machine &Now, Machine &Before, Machine &After) {
  for (size_t K = 0; K < Now.items.size() && K < Was.ends.size(); K++) {
    const Item &I = Now.items[K];
    auto First = Was.values.begin() + (ptrdiff_t)(K ? Was.ends[K - 1] : 0);
    auto Last = Was.values.begin() + (ptrdiff_t)Was.ends[K];
    if (std::equal(First, Last, I.value.begin(), I.value.end())) continue;
    After.items.push_back(I);
    Before.items.push_back(I);
    Before.items.back().value.assign(First, Last);
  }
  Before.variables = Was.variables;
  Before.passwords = Was.passwords;
  Before.flash = Was.flash;
  After.variables = Now.variables;
  After.passwords = Now.passwords;
  After.flash = Now.flash;
}

} // namespace

int CmdTry(const Command &Self, int argc, char **argv) {
  RunOptions O;
  if (int Status = ReadRunOptions(Self, kTakesJson | kTakesStrict, argc, argv, O); Status != kGoOn) return Status;

  std::string Error;
  MachineLock Lock;
  if (!Lock.Open(O.machine, Error)) return KelsimError(Error);
  Machine &M = Lock.machine();
  StateBefore Was = KeepState(M);
  int Status = 0;
  ToolRefusals Refusals;
  {
    // With --json standard output carries the JSON object alone; the tool's
    // text, its password prompts included, goes to standard error meanwhile.
    OutputTee Tee(O.json ? STDERR_FILENO : STDOUT_FILENO, O.json);
    Session S;
    if (!S.Start(M, "", Error)) return KelsimError(Error);
    Status = RunKelCfg(S, O.args, 0);
    S.Finish();
    Refusals = ReadRefusals(Tee.Stop());
  }
  int Ends = O.strict && Refusals.any() ? kStrictRefusal : Status;

  Machine Before, After;
  ChangedState(Was, M, Before, After);
  std::vector<Change> Changes = MachineChanges(Before, After);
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
