// Configuration files: the parser and the batch read and write.
#ifndef KELCFG_BATCH_H
#define KELCFG_BATCH_H

#include "base.h"

EFI_STATUS GetVariableValueGroup(CHAR8 *InFile, CHAR8 *OutFile);
EFI_STATUS SetVariableValueGroup(CHAR8 *InFile);

#endif
