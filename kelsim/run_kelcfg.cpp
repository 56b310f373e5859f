// SPDX-License-Identifier: MIT
#include "run_kelcfg.h"

#include <stdio.h>

#include "KelCfg/dispatcher.h"
#include "pool.h"

namespace kelsim {

// Builds an argument vector with the program name first and a null pointer last, then calls
// KelCfgMain with gSession and the allocation failure set for that call and reset after it.
int RunKelCfg(Session &S, const std::vector<char *> &Args, unsigned long FailAlloc, unsigned long *Allocations) {
  std::vector<char *> Argv;
  static char Program[] = "KelCfg";
  Argv.push_back(Program);
  Argv.insert(Argv.end(), Args.begin(), Args.end());
  Argv.push_back(nullptr);

  fflush(stdout);
  gSession = &S;
  PoolFailAllocation(FailAlloc);
  // The closing null is not counted: two Args make a vector of four and a count of 3.
  int Status = KelCfgMain((int)Argv.size() - 1, Argv.data());
  if (Allocations != nullptr) *Allocations = PoolAllocationCount();
  PoolFailAllocation(0);
  gSession = nullptr;
  fflush(stdout);
  return Status & 0xFF;
}

} // namespace kelsim
