// Option display and value validation over the loaded catalogue: the allowed
// values of an item, an ordered list's text, and whether a candidate value
// may be written.
#ifndef KELCFG_OPTION_DISPLAY_H
#define KELCFG_OPTION_DISPLAY_H

#include "KelSmiFlashInfo.h"
#include "base.h"
#include "baselibs.h"

// Bytes of the text buffer PrintOrderedList fills.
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

#endif
