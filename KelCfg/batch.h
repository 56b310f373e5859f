// SPDX-License-Identifier: MIT
// The batch read (-rf) and batch write (-wf) of configuration files.
#ifndef KELCFG_BATCH_H
#define KELCFG_BATCH_H

#include "base.h"

EFI_STATUS GetVariableValueGroup(CHAR8 *InFile, CHAR8 *OutFile);
EFI_STATUS SetVariableValueGroup(CHAR8 *InFile);

#endif
