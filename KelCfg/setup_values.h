// SPDX-License-Identifier: MIT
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
// An answer to a get-many request must hold the request's records, in its
// order: a record about another name, or one that is missing, pairs a name
// with another item's value. Says which and fails with 0x8000000000000015.
EFI_STATUS CheckAnswerNames(const UPDATE_VALUE_PARAMETER *Request, const UPDATE_VALUE_PARAMETER *Answer,
                            UINT32 Records);

// The -w form of one ordinary item: Argv[Begin] is "Name:Value", Argv[Begin+1]
// to Argv[End-1] are its further values. Returns the command's status.
EFI_STATUS WriteItemArgument(char **Argv, UINT32 Begin, UINT32 End, UPDATE_VALUE_PARAMETER *UpdateValue);

#endif
