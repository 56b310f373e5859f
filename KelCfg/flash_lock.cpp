// SPDX-License-Identifier: MIT
// The flash lock: query, lock and unlock.
#include "flash_lock.h"

#include <stdio.h>
#include <string.h>

#include "channel.h"
#include "passwords.h"

EFI_STATUS FlashLockSts(UINTN *LockStatus) {
  gSmiFlashDataMapped->SubFunction = SUBFUNCTION_GET_LOCK_STATUS;
  // A firmware that does not answer the query leaves the status word alone;
  // what an earlier request left there must not read as "locked".
  memset(gSmiFlashDataMapped->Buffer, 0, sizeof *LockStatus);
  SendMailboxSmi();
  EFI_STATUS Status = gSmiFlashDataMapped->ReturnCode;
  if (Status != EFI_SUCCESS) {
    puts("Query flash Lock Status failed");
  }
  // Read whatever the answer says: a nonzero word counts as locked.
  memcpy(LockStatus, gSmiFlashDataMapped->Buffer, sizeof *LockStatus);
  return Status;
}

// Both lock changes sit behind the firmware password.
static EFI_STATUS ChangeFlashLock(UINT32 SubFunction, const char *Failure) {
  EFI_STATUS Status = CheckBiosPassword();
  if (Status != EFI_SUCCESS) {
    puts("Admin password is invalid");
    return Status;
  }
  gSmiFlashDataMapped->SubFunction = SubFunction;
  SendMailboxSmi();
  Status = gSmiFlashDataMapped->ReturnCode;
  if (Status != EFI_SUCCESS) {
    puts(Failure);
  }
  return Status;
}

EFI_STATUS FlashLock(void) { return ChangeFlashLock(SUBFUNCTION_FLASH_LOCK, "Lock flash failed"); }

EFI_STATUS FlashUnlock(void) { return ChangeFlashLock(SUBFUNCTION_FLASH_UNLOCK, "UnLock flash failed"); }
