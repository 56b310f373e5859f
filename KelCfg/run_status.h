// SPDX-License-Identifier: MIT
// The status of a run. Scripts read only the exit status, so a read or change
// that the command line asked for and that did not happen must end the run
// nonzero, whatever the run did after it.
#ifndef KELCFG_RUN_STATUS_H
#define KELCFG_RUN_STATUS_H

#include "base.h"

typedef struct {
  EFI_STATUS Status;
  // Status is a failure's: nothing later replaces it.
  bool Failed;
} RUN_STATUS;

#define RUN_STATUS_START                                                                                              \
  { EFI_SUCCESS, false }

// An operation whose result becomes the run's: it replaces what the run
// holds (0, or the tolerated answer of the lock query), unless a failure
// has been kept.
void RunStatusSet(RUN_STATUS *Run, EFI_STATUS Status);
// A failure after which the run goes on: kept, unless one was kept before.
// A Status of 0 changes nothing.
void RunStatusFail(RUN_STATUS *Run, EFI_STATUS Status);

// The process exit status of a run's status: its low eight bits, or 1 when
// those are 0 for a status that is not.
int RunExitStatus(EFI_STATUS Status);

#endif
