// SPDX-License-Identifier: MIT
// The status of a run.
#include "run_status.h"

// Latches the first failure: both recording functions go through this check, so later results
// cannot replace it.
void RunStatusSet(RUN_STATUS *Run, EFI_STATUS Status) {
  if (Run->Failed) {
    return;
  }
  Run->Status = Status;
  Run->Failed = Status != EFI_SUCCESS;
}

void RunStatusFail(RUN_STATUS *Run, EFI_STATUS Status) {
  if (Status != EFI_SUCCESS) {
    RunStatusSet(Run, Status);
  }
}

int RunExitStatus(EFI_STATUS Status) {
  // A failure such as 0x100 would otherwise exit as 0, meaning success.
  if (Status != EFI_SUCCESS && (Status & 0xFF) == 0) {
    return 1;
  }
  return (int)(Status & 0xFF);
}
