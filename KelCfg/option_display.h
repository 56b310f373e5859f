// SPDX-License-Identifier: MIT
// Option display and value validation over the loaded catalogue: the allowed
// values of an item, an ordered list's text, and whether a candidate value
// may be written.
#ifndef KELCFG_OPTION_DISPLAY_H
#define KELCFG_OPTION_DISPLAY_H

#include "KelSmiFlashInfo.h"
#include "base.h"
#include "baselibs.h"
#include "pool.h"

// Bytes of the text buffer PrintOrderedList fills.
#define ORDERED_LIST_TEXT_SIZE 65536
// The longest ordered-list text the tool shows, a bound on what a
// firmware's choice texts can make it allocate.
#define ORDERED_LIST_TEXT_MAX (16u * 1024 * 1024)

// Elements of an ordered list's value: Count - 1; a record with Count 0 is
// taken as an empty list.
static inline UINT32 OrderedListLength(const OPTIONS_DATA *Record) {
  return Record->Count == 0 ? 0 : Record->Count - 1u;
}

// Records an item takes in a request array: one per element of an ordered
// list (none for a list without elements), one for any other item.
static inline UINT32 RecordsOfItem(const OPTIONS_DATA *Record) {
  return Record->OpCode == OPTION_OPCODE_ORDERED_LIST ? OrderedListLength(Record) : 1u;
}

void PrintOption(UINT32 Index);
void PrintOrderedList(UPDATE_VALUE_PARAMETER *VariableParam, UINT32 Index, UINT64 *OrderedList,
                      CHAR8 *OrderedListOutput);
// The text of an ordered list's value, whole, in a buffer of its own size
// (Text). 0; KEL_ALLOCATION_FAILED when the buffer cannot be had, with
// nothing printed; EFI_BUFFER_TOO_SMALL, after saying why, for a text of
// ORDERED_LIST_TEXT_MAX bytes or more.
EFI_STATUS NewOrderedListText(const UPDATE_VALUE_PARAMETER *VariableParam, UINT32 Index, const UINT64 *OrderedList,
                              PoolPtr<CHAR8> &Text);
EFI_STATUS CheckVariableValue(UPDATE_VALUE_PARAMETER *VariableParam, UINT64 Index, UINT64 OrderedListValueCount,
                              UINT64 *OrderedListValue);

#endif
