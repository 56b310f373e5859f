// Option display, value validation, and reading and writing setup values.
#ifndef KELCFG_SETUP_VALUES_H
#define KELCFG_SETUP_VALUES_H

#include "KelSmiFlashInfo.h"
#include "base.h"
#include "baselibs.h"

#define ORDERED_LIST_TEXT_SIZE 65536

// Elements of an ordered list's value: Count - 1; a record with Count 0 is
// taken as an empty list.
static inline UINT32 OrderedListLength(const OPTIONS_DATA *Record) {
  return Record->Count == 0 ? 0 : Record->Count - 1u;
}

void PrintOption(UINT32 Index);
void PrintOrderedList(UPDATE_VALUE_PARAMETER *VariableParam, UINT32 Index, UINT64 *OrderedList,
                      CHAR8 *OrderedListOutput);
EFI_STATUS CheckVariableValue(UPDATE_VALUE_PARAMETER *VariableParam, UINT64 Index,
                              UINT64 OrderedListValueCount, UINT64 *OrderedListValue);

EFI_STATUS GetVariableValue(UPDATE_VALUE_PARAMETER *UpdateValuePar);
EFI_STATUS SetVariableValue(UPDATE_VALUE_PARAMETER *UpdateValuePar, UINT64 *OrderedListValue,
                            UINT64 OrderedListValueNum);
EFI_STATUS SetAllVariableValue(UPDATE_VALUE_PARAMETER *UpdateValuePar, UINT32 BufferSize);
EFI_STATUS SmiGetVariableValue(UINT8 *Buffer, UINT32 BufferSize, UINT8 *OutBuffer);

// The -w form of one ordinary item: Argv[Begin] is "Name:Value", Argv[Begin+1]
// to Argv[End-1] are its further values. Returns the command's status.
EFI_STATUS WriteItemArgument(char **Argv, UINT32 Begin, UINT32 End, UPDATE_VALUE_PARAMETER *UpdateValue);

#endif
