// SPDX-License-Identifier: MIT
// Option display and value validation over the loaded catalogue: the
// allowed values of an item, an ordered list's text, and whether a
// candidate value may be written.
#include "option_display.h"

#include <stdarg.h>
#include <stdio.h>

#include "catalogue.h"

// Element K of a record, or 0 when the record holds no such element.
static UINT64 OptionElement(const OPTIONS_DATA *Record, UINT32 K) {
  if (K >= Record->Count || OptionsWidth(Record->DataType) == 0) {
    return 0;
  }
  return OptionsValueAt(Record, K);
}

static bool ItemTextPresent(UINT32 Index) {
  return mSetupItemNameString != NULL && mSetupItemNameStringSplit[Index] != NULL;
}

// The first choice text of a one-of or ordered-list item, or null.
static CHAR8 *ChoiceTexts(UINT32 Index) {
  return mSetupItemOptionString != NULL ? mSetupItemOptionStringSplit[Index] : NULL;
}

static bool IsOption(const OPTIONS_DATA *Record, UINT64 Value) {
  for (UINT32 J = 1; J < Record->Count; J++) {
    if (OptionsValueAt(Record, J) == Value) {
      return true;
    }
  }
  return false;
}

static void PrintRange(const OPTIONS_DATA *Record) {
  UINT64 Minimum = OptionElement(Record, 1);
  UINT64 Maximum = OptionElement(Record, 2);
  if (Record->DataType <= 2) {
    printf("0x%X ~ 0x%X ", (unsigned)Minimum, (unsigned)Maximum);
  } else if (Record->DataType == 3) {
    printf("0x%llX ~ 0x%llX ", (unsigned long long)Minimum, (unsigned long long)Maximum);
  }
}

static void PrintChoices(UINT32 Index, const OPTIONS_DATA *Record) {
  CHAR8 *Text = Record->OpCode == OPTION_OPCODE_ONE_OF ? ChoiceTexts(Index) : NULL;
  for (UINT32 J = 1; J < Record->Count; J++) {
    UINT64 Value = OptionElement(Record, J);
    // A run of equal neighbours shows once; its texts are still consumed so
    // that values and texts stay paired.
    if (J < 2 || Value != OptionElement(Record, J - 1)) {
      if (Record->DataType <= 2) {
        printf("0x%X ", (unsigned)Value);
      } else if (Record->DataType == 3) {
        printf("0x%llX ", (unsigned long long)Value);
      }
      if (Text != NULL) {
        printf("= %s ", Text);
      }
    }
    if (Text != NULL) {
      Text = NextOptionString(Text);
    }
  }
}

void PrintOption(UINT32 Index) {
  const OPTIONS_DATA *Record = OptionsSplit[Index];
  switch (Record->OpCode) {
  case OPTION_OPCODE_NUMERIC: PrintRange(Record); break;
  case OPTION_OPCODE_ONE_OF:
  case OPTION_OPCODE_CHECKBOX: PrintChoices(Index, Record); break;
  default:
    // An item of no known kind has no values to show, but its line still
    // ends, so that the next text does not run into it.
    break;
  }
  if (ItemTextPresent(Index)) {
    printf(") %s\n", mSetupItemNameStringSplit[Index]);
  } else {
    puts(")");
  }
}

// A text buffer that is never written past its size and always stays
// terminated; what does not fit is dropped. Without a buffer it only counts
// the bytes the text takes.
typedef struct {
  CHAR8 *Out;
  size_t Size;
  size_t Used;
} TEXT_SINK;

__attribute__((format(printf, 2, 3))) static void Append(TEXT_SINK *Sink, const char *Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  if (Sink->Out == NULL) {
    int Written = vsnprintf(NULL, 0, Format, Arguments);
    Sink->Used += Written > 0 ? (size_t)Written : 0;
  } else if (Sink->Used + 1 < Sink->Size) {
    int Written = vsnprintf(Sink->Out + Sink->Used, Sink->Size - Sink->Used, Format, Arguments);
    if (Written > 0) {
      size_t Room = Sink->Size - Sink->Used - 1;
      Sink->Used += (size_t)Written < Room ? (size_t)Written : Room;
    }
  }
  va_end(Arguments);
}

// The choice text of the first option equal to Value; empty when none is.
static const CHAR8 *ChoiceTextOf(const OPTIONS_DATA *Record, CHAR8 *Text, UINT64 Value) {
  for (UINT32 J = 1; J < Record->Count; J++) {
    if (OptionsValueAt(Record, J) == Value) {
      return Text;
    }
    Text = NextOptionString(Text);
  }
  return "";
}

static void RenderOrderedList(const UPDATE_VALUE_PARAMETER *VariableParam, UINT32 Index, const UINT64 *OrderedList,
                              TEXT_SINK *Sink) {
  const OPTIONS_DATA *Record = OptionsSplit[Index];
  UINT32 Elements = OrderedListLength(Record);
  int Digits = (int)(2 * OptionsWidth(Record->DataType));
  Append(Sink, "%.64s =", VariableParam->NameString);
  for (UINT32 I = 0; I < Elements && Digits != 0; I++) {
    Append(Sink, " %0*llX", Digits, (unsigned long long)OrderedList[I]);
  }
  Append(Sink, ";");
  if (ItemTextPresent(Index)) {
    Append(Sink, "%s\n", mSetupItemNameStringSplit[Index]);
  } else {
    Append(Sink, "\n");
  }
  CHAR8 *Texts = ChoiceTexts(Index);
  if (Texts == NULL || Digits == 0) {
    return;
  }
  for (UINT32 I = 0; I < Elements; I++) {
    UINT64 Value = OrderedList[I];
    Append(Sink, ";%.64s%0*llX ", VariableParam->NameString, Digits, (unsigned long long)Value);
    Append(Sink, "= %s;\n", ChoiceTextOf(Record, Texts, Value));
  }
}

void PrintOrderedList(UPDATE_VALUE_PARAMETER *VariableParam, UINT32 Index, UINT64 *OrderedList,
                      CHAR8 *OrderedListOutput) {
  if (OptionsSplit[Index]->OpCode != OPTION_OPCODE_ORDERED_LIST) {
    return;
  }
  TEXT_SINK Sink = {OrderedListOutput, ORDERED_LIST_TEXT_SIZE, 0};
  OrderedListOutput[0] = '\0';
  RenderOrderedList(VariableParam, Index, OrderedList, &Sink);
}

EFI_STATUS NewOrderedListText(const UPDATE_VALUE_PARAMETER *VariableParam, UINT32 Index, const UINT64 *OrderedList,
                              PoolPtr<CHAR8> &Text) {
  TEXT_SINK Measure = {NULL, 0, 0};
  RenderOrderedList(VariableParam, Index, OrderedList, &Measure);
  if (Measure.Used >= ORDERED_LIST_TEXT_MAX) {
    printf("%.64s: its text of %zu bytes is longer than the %u bytes an ordered list may show; not shown\n",
           VariableParam->NameString, Measure.Used, ORDERED_LIST_TEXT_MAX);
    return EFI_BUFFER_TOO_SMALL;
  }
  Text.reset((CHAR8 *)AllocateZeroPool(Measure.Used + 1));
  if (!Text) {
    return KEL_ALLOCATION_FAILED;
  }
  TEXT_SINK Sink = {Text.get(), Measure.Used + 1, 0};
  RenderOrderedList(VariableParam, Index, OrderedList, &Sink);
  return EFI_SUCCESS;
}

// Each element must be one of the options (on its low-order bits) and must
// not repeat an earlier element (on all 64 bits).
static bool OrderedListAllowed(const OPTIONS_DATA *Record, UINT64 Count, const UINT64 *List) {
  if (Count != OrderedListLength(Record)) {
    return false;
  }
  UINT32 Width = OptionsWidth(Record->DataType);
  UINT64 Mask = Width >= 8 ? ~0ULL : (1ULL << (8 * Width)) - 1;
  for (UINT64 K = 0; K < Count; K++) {
    if (Width != 0 && !IsOption(Record, List[K] & Mask)) {
      return false;
    }
    for (UINT64 J = 0; J < K; J++) {
      if (List[J] == List[K]) {
        return false;
      }
    }
  }
  return true;
}

static void PrintOrderedListRefusal(const UPDATE_VALUE_PARAMETER *VariableParam, const OPTIONS_DATA *Record,
                                    UINT64 Count) {
  printf("Set %.64s value failed,Optional:(", VariableParam->NameString);
  for (UINT32 J = 1; J < Record->Count; J++) {
    if (Record->DataType <= 2) {
      printf(" %x", (unsigned)OptionsValueAt(Record, J));
    } else if (Record->DataType == 3) {
      printf(" %llx", (unsigned long long)OptionsValueAt(Record, J));
    }
  }
  puts(" );");
  if (Count != OrderedListLength(Record)) {
    printf("And This vaule num :%llx should be :%x\n", (unsigned long long)Count, OrderedListLength(Record));
  }
}

EFI_STATUS CheckVariableValue(UPDATE_VALUE_PARAMETER *VariableParam, UINT64 Index, UINT64 OrderedListValueCount,
                              UINT64 *OrderedListValue) {
  const OPTIONS_DATA *Record = OptionsSplit[Index];
  UINT64 Value = VariableParam->ModifyValue;
  bool Allowed = false;
  switch (Record->OpCode) {
  case OPTION_OPCODE_NUMERIC: Allowed = OptionElement(Record, 1) <= Value && Value <= OptionElement(Record, 2); break;
  case OPTION_OPCODE_ONE_OF:
  case OPTION_OPCODE_CHECKBOX: Allowed = OptionsWidth(Record->DataType) != 0 && IsOption(Record, Value); break;
  case OPTION_OPCODE_ORDERED_LIST:
    if (OrderedListAllowed(Record, OrderedListValueCount, OrderedListValue)) {
      return EFI_SUCCESS;
    }
    PrintOrderedListRefusal(VariableParam, Record, OrderedListValueCount);
    return EFI_INVALID_PARAMETER;
  default: break;
  }
  if (Allowed) {
    return EFI_SUCCESS;
  }
  printf("Set %.64s = 0x%llX failed;The value should be optional:( ", VariableParam->NameString,
         (unsigned long long)Value);
  PrintOption((UINT32)Index);
  return EFI_INVALID_PARAMETER;
}
