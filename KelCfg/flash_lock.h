// SPDX-License-Identifier: MIT
// The flash lock: query, lock and unlock.
#ifndef KELCFG_FLASH_LOCK_H
#define KELCFG_FLASH_LOCK_H

#include "base.h"

EFI_STATUS FlashLock(void);
EFI_STATUS FlashUnlock(void);
EFI_STATUS FlashLockSts(UINTN *LockStatus);

#endif
