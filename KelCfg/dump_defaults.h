// SPDX-License-Identifier: MIT
// The whole-catalogue commands: -dump and -setdefault.
#ifndef KELCFG_DUMP_DEFAULTS_H
#define KELCFG_DUMP_DEFAULTS_H

#include "base.h"
#include "baselibs.h"

EFI_STATUS NameToUpdateValuePar(CHAR8 *NameStart, UINT32 DataSize, UPDATE_VALUE_PARAMETER **UpdateValurPar,
                                UINT32 *Size);
EFI_STATUS DumpAllVariable(void);
EFI_STATUS SetAllVariableDefault(void);

#endif
