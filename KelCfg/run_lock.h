// SPDX-License-Identifier: MIT
// The run lock: one KelCfg run at a time talks to the firmware, since every
// request fills the one mailbox record and a second run's fill would land in
// the first run's request.
#ifndef KELCFG_RUN_LOCK_H
#define KELCFG_RUN_LOCK_H

// The lock file cannot be opened, used or locked.
#define KEL_RUN_LOCK_FAILED 1
// Another run still held the lock when the wait ended (EX_TEMPFAIL: a
// script may try again later).
#define KEL_RUN_LOCK_BUSY 75

// Takes the lock, waiting for another run to release it; 0, or the status of
// the failure after its message on standard error.
int TakeRunLock(void);
// Releases the lock if it is held; safe in every state.
void ReleaseRunLock(void);

#endif
