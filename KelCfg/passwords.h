// SPDX-License-Identifier: MIT
// Password entry without echo, the firmware password check and the two
// firmware passwords.
#ifndef KELCFG_PASSWORDS_H
#define KELCFG_PASSWORDS_H

#include <stdio.h>
#include <sys/types.h>

#include "base.h"

ssize_t getpasswd(char **pw, size_t sz, int mask, FILE *fp);
EFI_STATUS CheckBiosPassword(void);
EFI_STATUS SetPassword(UINT8 PasswordType);

#endif
