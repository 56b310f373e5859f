// Reading and writing setup values through the mailbox: single items, record
// arrays, and the -w form of one ordinary item.
#ifndef KELCFG_SETUP_VALUES_H
#define KELCFG_SETUP_VALUES_H

#include "base.h"
#include "baselibs.h"

EFI_STATUS GetVariableValue(UPDATE_VALUE_PARAMETER *UpdateValuePar);
EFI_STATUS SetVariableValue(UPDATE_VALUE_PARAMETER *UpdateValuePar, UINT64 *OrderedListValue,
                            UINT64 OrderedListValueNum);
EFI_STATUS SetAllVariableValue(UPDATE_VALUE_PARAMETER *UpdateValuePar, UINT32 BufferSize);
EFI_STATUS SmiGetVariableValue(UINT8 *Buffer, UINT32 BufferSize, UINT8 *OutBuffer);

// The -w form of one ordinary item: Argv[Begin] is "Name:Value", Argv[Begin+1]
// to Argv[End-1] are its further values. Returns the command's status.
EFI_STATUS WriteItemArgument(char **Argv, UINT32 Begin, UINT32 End, UPDATE_VALUE_PARAMETER *UpdateValue);

#endif
