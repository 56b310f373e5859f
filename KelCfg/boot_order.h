// SPDX-License-Identifier: MIT
// The UEFI boot order: read with the descriptions of its visible options,
// written from option numbers, and reset.
#ifndef KELCFG_BOOT_ORDER_H
#define KELCFG_BOOT_ORDER_H

#include <stddef.h>

#include "base.h"

// The result buffer ReadBootOrder assumes.
#define BOOT_ORDER_TEXT_SIZE 65536

int ReadBootOrder(char *Result, int WhetherPrint);
int WriteBootOrder(char **Argv, UINTN BootOrderBegin, UINTN BootOrderEnd, UINTN WhetherPrint);
int SetdefaultBootOrder(void);

// ReadBootOrder told the size of the caller's buffer. When it fails,
// *Reported (unless null) says whether it printed why.
int ReadBootOrderSized(char *Result, size_t ResultSize, int WhetherPrint, bool *Reported);

#endif
