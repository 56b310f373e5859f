// The flash lock: query, lock and unlock.
#include <stdio.h>
#include <string.h>

#include "channel.h"
#include "security.h"

EFI_STATUS FlashLockSts(UINTN *LockStatus) {
  gSmiFlashDataMapped->SubFunction = SUBFUNCTION_GET_LOCK_STATUS;
  SendMailboxSmi();
  EFI_STATUS Status = gSmiFlashDataMapped->ReturnCode;
  if (Status != EFI_SUCCESS) {
    puts("Query flash Lock Status failed");
  }
  // Read whatever the answer says: an "unsupported" firmware still leaves a
  // word there, and a nonzero word counts as locked.
  memcpy(LockStatus, gSmiFlashDataMapped->Buffer, sizeof *LockStatus);
  return Status;
}
