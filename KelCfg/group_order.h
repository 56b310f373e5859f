// SPDX-License-Identifier: MIT
// The firmware's UEFI and legacy boot group orders.
#ifndef KELCFG_GROUP_ORDER_H
#define KELCFG_GROUP_ORDER_H

#include <stddef.h>

#include "base.h"

// The result buffer the two readers assume.
#define GROUP_ORDER_TEXT_SIZE 4096

int ReadUefiBootGroupOrder(char *Result, UINT8 WhetherPrint);
int ReadLegacyBootGroupOrder(char *Result, UINT8 WhetherPrint);
int WriteUefiGroupOrder(char **Argv, UINTN GroupOrderBegin, UINTN GroupOrderEnd, UINTN WhetherPrint);
int WriteLegacyGroupOrder(char **Argv, UINTN GroupOrderBegin, UINTN GroupOrderEnd, UINTN WhetherPrint);
int SetdefaultUefiGroupOrder(void);
int SetdefaultLegacyGroupOrder(void);

// The readers told the size of the caller's buffer. When one fails,
// *Reported (unless null) says whether it printed why.
int ReadUefiBootGroupOrderSized(char *Result, size_t ResultSize, int WhetherPrint, bool *Reported);
int ReadLegacyBootGroupOrderSized(char *Result, size_t ResultSize, int WhetherPrint, bool *Reported);

#endif
