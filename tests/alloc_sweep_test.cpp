// SPDX-License-Identifier: MIT
// Every buffer allocation of every command form fails in turn, K = 1 until
// a run no longer reaches K. Each such run must say so clearly, end nonzero,
// release every buffer it took, and leave no write half done; a sanitizer's
// report would end the test.
//
// Half done means one write partly applied: an ordered list with some of its
// elements stored, a password or lock change half made, or, for the forms
// that write many things at once, some of the setup items of its one array
// write (-wf, -setdefault) or some of the boot options a reset deletes
// without the boot order. Each such write must be wholly as before or wholly
// as after a run without failure; several independent writes of one form
// (the special lines of -wf) may differ in which got through.
#include <gtest/gtest.h>

#include "sweep_harness.h"

using namespace kelcfg_test;

namespace {

const char *const kAllocationMessages[] = {"Allocate buffer fail", "Allocate memory failed",
                                           "malloc failed",        "AllocatePool failed",
                                           "malloc error!",        "malloc: Cannot allocate memory"};

bool SaysAllocationFailed(const ProcessResult &R) {
  for (const char *Message : kAllocationMessages)
    if (R.out.find(Message) != std::string::npos || R.err.find(Message) != std::string::npos) return true;
  return false;
}

// The keys whose writes go together in an array-write form.
std::string WriteGroup(const std::string &Key) {
  if (Key.rfind("item ", 0) == 0) return "the setup items";
  if (Key.find(" BootOrder") != std::string::npos || Key.find(" Boot0") != std::string::npos)
    return "the boot order and its options";
  return Key;
}

// "" when every write of the run is whole, else what is half done.
std::string HalfDone(const SweepForm &F, const MachineState &Before, const MachineState &Clean,
                     const MachineState &After) {
  MachineState Keys = Before;
  Keys.insert(Clean.begin(), Clean.end());
  Keys.insert(After.begin(), After.end());
  // Per group: whether some member is as before and some as after.
  std::map<std::string, std::pair<bool, bool>> Groups;
  std::string Problems;
  for (const auto &Entry : Keys) {
    const std::string &Key = Entry.first;
    std::string Was = StateValue(Before, Key), Whole = StateValue(Clean, Key), Now = StateValue(After, Key);
    if (Now != Was && Now != Whole) {
      Problems += Key + ": " + Was + " -> " + Now + " (a whole write gives " + Whole + ")\n";
      continue;
    }
    if (Was == Whole) continue;
    std::pair<bool, bool> &Group = Groups[F.arrayWrite ? WriteGroup(Key) : Key];
    (Now == Was ? Group.first : Group.second) = true;
  }
  for (const auto &G : Groups)
    if (G.second.first && G.second.second) Problems += G.first + ": partly written\n";
  return Problems;
}

class AllocSweep : public ::testing::TestWithParam<std::string> {};

TEST_P(AllocSweep, EveryAllocationFailureIsReportedAndLeavesNoHalfWrite) {
  DemoForm Demo(GetParam());
  const SweepForm &F = Demo.form;
  kelsim::Machine &On = Demo.machine;
  const FormFiles &Files = Demo.files;
  MachineState Before = StateOf(On);

  ToolRun Clean = RunTool(On, F, Files);
  ASSERT_EQ(Clean.outstanding, 0) << Clean.process.out;
  ASSERT_EQ(Clean.leftovers, "") << Clean.process.out;
  ASSERT_EQ(Clean.typed, F.steps.size()) << Clean.process.out << Clean.process.err;
  ASSERT_GT(Clean.allocations, 0u);

  unsigned long K = 1;
  for (;; K++) {
    ToolRun R = RunTool(On, F, Files, {K});
    const ProcessResult &P = R.process;
    std::string Where = F.label + ", allocation " + std::to_string(K) + " fails:\n" + P.out + P.err;
    EXPECT_EQ(R.outstanding, 0) << Where;
    EXPECT_EQ(R.leftovers, "") << Where;
    if (R.allocations < K) {
      // The run no longer reaches K: it is a run without failure.
      EXPECT_EQ(P.status, Clean.process.status) << Where;
      EXPECT_EQ(P.out, Clean.process.out) << Where;
      break;
    }
    EXPECT_NE(P.status, 0) << Where;
    EXPECT_TRUE(SaysAllocationFailed(P)) << Where;
    EXPECT_EQ(HalfDone(F, Before, Clean.state, R.state), "") << Where;
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(K, Clean.allocations + 1);
}

INSTANTIATE_TEST_SUITE_P(Forms, AllocSweep, ::testing::ValuesIn(SweepFormLabels()), FormTestName);

} // namespace
