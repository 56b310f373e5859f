// Firmware passwords and the flash lock.
#ifndef KELCFG_SECURITY_H
#define KELCFG_SECURITY_H

#include <stdio.h>
#include <sys/types.h>

#include "base.h"

// Declares password entry and flash lock calls; getpasswd allocates a buffer of sz bytes when *pw
// is null.
ssize_t getpasswd(char **pw, size_t sz, int mask, FILE *fp);
EFI_STATUS CheckBiosPassword(void);
EFI_STATUS SetPassword(UINT8 PasswordType);

EFI_STATUS FlashLock(void);
EFI_STATUS FlashUnlock(void);
EFI_STATUS FlashLockSts(UINTN *LockStatus);

#endif
