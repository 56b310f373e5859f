// SPDX-License-Identifier: MIT
// Reading and writing setup values through the mailbox: one item at a time
// (sub-functions 50 and 49), record arrays (52 and 51), and the -w form of
// one ordinary item.
#include "setup_values.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "catalogue.h"
#include "channel.h"
#include "firmware_text.h"
#include "option_display.h"
#include "pool.h"

// Records of one array request: 56 of them.
#define ARRAY_PIECE_SIZE 4032u
// Set-many marks every piece after which more follow with this Size.
#define SET_MANY_MORE_SIZE 4096u

static EFI_STATUS RequestOne(UINT32 SubFunction, const UPDATE_VALUE_PARAMETER *Record) {
  gSmiFlashDataMapped->SubFunction = SubFunction;
  memcpy(gSmiFlashDataMapped->Buffer, Record, RECORD_SIZE);
  SendMailboxSmi();
  return gSmiFlashDataMapped->ReturnCode;
}

// The value the firmware answered in the first record of Buffer.
static UINT64 AnsweredValue(void) {
  UINT64 Value;
  memcpy(&Value, gSmiFlashDataMapped->Buffer + offsetof(UPDATE_VALUE_PARAMETER, ModifyValue), sizeof Value);
  return Value;
}

static int FindItem(const UPDATE_VALUE_PARAMETER *Record) {
  int Index = FindNameAddress(Record->NameString);
  if (Index < 0) {
    printf("%.64s not found\n", Record->NameString);
  }
  return Index;
}

// Element 0 comes with the first answer; each further element is the answer
// to the mailbox sent back exactly as the previous answer left it. A refused
// repeat leaves no element to take, so the list is not shown.
static EFI_STATUS GetOrderedList(UPDATE_VALUE_PARAMETER *Record, UINT32 Index) {
  UINT32 Elements = OrderedListLength(OptionsSplit[Index]);
  PoolPtr<UINT64> List((UINT64 *)AllocateZeroPool((size_t)(Elements == 0 ? 1 : Elements) * sizeof(UINT64)));
  if (!List) {
    puts("Allocate buffer failed");
    return KEL_ALLOCATION_FAILED;
  }
  EFI_STATUS Rc = RequestOne(SUBFUNCTION_GET_VALUE, Record);
  if (Rc != EFI_SUCCESS) {
    printf("Get %.64s value failed:%llx\n", Record->NameString, (unsigned long long)Rc);
    return Rc;
  }
  List.get()[0] = AnsweredValue();
  for (UINT32 I = 1; I < Elements; I++) {
    SendMailboxSmi();
    Rc = gSmiFlashDataMapped->ReturnCode;
    if (Rc != EFI_SUCCESS) {
      printf("Get %.64s value failed:%llx\n", Record->NameString, (unsigned long long)Rc);
      return Rc;
    }
    List.get()[I] = AnsweredValue();
  }
  PoolPtr<CHAR8> Text;
  EFI_STATUS Shown = NewOrderedListText(Record, Index, List.get(), Text);
  if (Shown == KEL_ALLOCATION_FAILED) {
    puts("Allocate buffer failed");
  }
  if (Shown != EFI_SUCCESS) {
    return Shown;
  }
  printf("%s", Text.get());
  return Rc;
}

EFI_STATUS GetVariableValue(UPDATE_VALUE_PARAMETER *UpdateValuePar) {
  int Index = FindItem(UpdateValuePar);
  if (Index < 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (OptionsSplit[Index]->OpCode == OPTION_OPCODE_ORDERED_LIST) {
    return GetOrderedList(UpdateValuePar, (UINT32)Index);
  }
  EFI_STATUS Rc = RequestOne(SUBFUNCTION_GET_VALUE, UpdateValuePar);
  if (Rc != EFI_SUCCESS) {
    printf("Get %.64s value failed:%llx\n", UpdateValuePar->NameString, (unsigned long long)Rc);
    return Rc;
  }
  printf("%.64s = 0x%llX; ( ", UpdateValuePar->NameString, (unsigned long long)AnsweredValue());
  PrintOption((UINT32)Index);
  return Rc;
}

// One request per element, in order, up to the first refused one; the
// report lists every element.
static EFI_STATUS SetOrderedList(UPDATE_VALUE_PARAMETER *Record, UINT32 Index, const UINT64 *List) {
  UINT32 Elements = OrderedListLength(OptionsSplit[Index]);
  EFI_STATUS Rc = EFI_SUCCESS;
  for (UINT32 K = 0; K < Elements && Rc == EFI_SUCCESS; K++) {
    Record->ModifyValue = List[K];
    Rc = RequestOne(SUBFUNCTION_SET_VALUE, Record);
  }
  printf("Set %.64s =", Record->NameString);
  for (UINT32 K = 0; K < Elements; K++) {
    printf(" 0x%llx", (unsigned long long)List[K]);
  }
  if (Rc != EFI_SUCCESS) {
    puts(" failed");
  } else {
    printf("\n");
  }
  return Rc;
}

EFI_STATUS SetVariableValue(UPDATE_VALUE_PARAMETER *UpdateValuePar, UINT64 *OrderedListValue,
                            UINT64 OrderedListValueNum) {
  int Index = FindItem(UpdateValuePar);
  if (Index < 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (CheckVariableValue(UpdateValuePar, (UINT64)Index, OrderedListValueNum, OrderedListValue) != EFI_SUCCESS) {
    return EFI_INVALID_PARAMETER;
  }
  if (OptionsSplit[Index]->OpCode == OPTION_OPCODE_ORDERED_LIST) {
    return SetOrderedList(UpdateValuePar, (UINT32)Index, OrderedListValue);
  }
  EFI_STATUS Rc = RequestOne(SUBFUNCTION_SET_VALUE, UpdateValuePar);
  printf("Set %.64s = 0x%llX", UpdateValuePar->NameString, (unsigned long long)UpdateValuePar->ModifyValue);
  if (Rc != EFI_SUCCESS) {
    printf(" failed");
  }
  printf("; ( ");
  PrintOption((UINT32)Index);
  return Rc;
}

// One request of an array operation.
typedef struct {
  UINT32 Offset; // continuation flag: 0 for the first request, 1 after
  UINT32 Size;   // the mailbox Size field
  UINT32 Bytes;  // bytes of records it carries
} ARRAY_PIECE;

// The request that carries the records after the first Done bytes. An array
// that fits in the buffer goes whole, an empty one included; a longer one in
// pieces of 56 records, MoreSize marking each piece that more follow.
static ARRAY_PIECE NextPiece(UINT32 BufferSize, UINT32 Done, UINT32 MoreSize) {
  if (BufferSize < SMI_BUFFER_SIZE) {
    return ARRAY_PIECE{0, BufferSize, BufferSize};
  }
  UINT32 Left = BufferSize - Done;
  UINT32 Bytes = Left < ARRAY_PIECE_SIZE ? Left : ARRAY_PIECE_SIZE;
  return ARRAY_PIECE{Done == 0 ? 0u : 1u, Bytes < Left ? MoreSize : Bytes, Bytes};
}

static EFI_STATUS RequestPiece(UINT32 SubFunction, const ARRAY_PIECE &Piece, const UINT8 *Records) {
  gSmiFlashDataMapped->SubFunction = SubFunction;
  gSmiFlashDataMapped->Offset = Piece.Offset;
  gSmiFlashDataMapped->Size = Piece.Size;
  memset(gSmiFlashDataMapped->Buffer, 0, SMI_BUFFER_SIZE);
  memcpy(gSmiFlashDataMapped->Buffer, Records, Piece.Bytes);
  SendMailboxSmi();
  return gSmiFlashDataMapped->ReturnCode;
}

EFI_STATUS SetAllVariableValue(UPDATE_VALUE_PARAMETER *UpdateValuePar, UINT32 BufferSize) {
  const UINT8 *Records = (const UINT8 *)UpdateValuePar;
  UINT32 Done = 0;
  do {
    ARRAY_PIECE Piece = NextPiece(BufferSize, Done, SET_MANY_MORE_SIZE);
    if (RequestPiece(SUBFUNCTION_SET_VALUES, Piece, Records + Done) != EFI_SUCCESS) {
      puts("Set value failed");
      return EFI_ABORTED;
    }
    Done += Piece.Bytes;
  } while (Done < BufferSize);
  puts("Set value Success");
  return EFI_SUCCESS;
}

EFI_STATUS SmiGetVariableValue(UINT8 *Buffer, UINT32 BufferSize, UINT8 *OutBuffer) {
  UINT32 Done = 0;
  UINT32 Copied = 0;
  do {
    ARRAY_PIECE Piece = NextPiece(BufferSize, Done, ARRAY_PIECE_SIZE);
    if (RequestPiece(SUBFUNCTION_GET_VALUES, Piece, Buffer + Done) != EFI_SUCCESS) {
      puts("Get setup variable value failed");
      OutBuffer[Copied] = 0;
      return EFI_ABORTED;
    }
    // A piece's answer is as long as its Size says, but never longer than
    // the mailbox buffer or the room left in OutBuffer.
    UINT32 Answered = BufferSize < SMI_BUFFER_SIZE ? BufferSize : gSmiFlashDataMapped->Size;
    UINT32 Room = BufferSize - Copied;
    UINT32 Take = Answered < SMI_BUFFER_SIZE ? Answered : SMI_BUFFER_SIZE;
    Take = Take < Room ? Take : Room;
    memcpy(OutBuffer + Copied, gSmiFlashDataMapped->Buffer, Take);
    Copied += Take;
    Done += Piece.Bytes;
  } while (Done < BufferSize);
  OutBuffer[Copied] = 0;
  return EFI_SUCCESS;
}

// The whole 64-byte field is compared: the tool sends names zero-filled.
EFI_STATUS CheckAnswerNames(const UPDATE_VALUE_PARAMETER *Request, const UPDATE_VALUE_PARAMETER *Answer,
                            UINT32 Records) {
  for (UINT32 R = 0; R < Records; R++) {
    if (memcmp(Request[R].NameString, Answer[R].NameString, NAME_STRING_SIZE) != 0) {
      CHAR8 Answered[NAME_STRING_SIZE + 1] = {0};
      memcpy(Answered, Answer[R].NameString, NAME_STRING_SIZE);
      OneLineText(Answered, NAME_STRING_SIZE);
      printf("The firmware answered record %u with setup item \"%s\" instead of \"%.64s\"\n", R, Answered,
             Request[R].NameString);
      puts("Get setup variable value failed");
      return EFI_ABORTED;
    }
  }
  return EFI_SUCCESS;
}

// Converts a number written in C notation that fills Start..End exactly.
static bool ConvertValue(const char *Start, const char *End, UINT64 *Value) {
  if (Start == End) {
    return false;
  }
  char *Stop = NULL;
  *Value = strtoull(Start, &Stop, 0);
  return Stop == End;
}

static EFI_STATUS BadValue(void) {
  puts("Input variable should be Decimal or Hex start with 0x");
  return KEL_BAD_NUMBER;
}

// One piece of "Name:Value": leading colons skipped, then up to the next colon
// or the end. Returns where the piece ends.
static const char *ArgumentPiece(const char *P, const char *Piece[2]) {
  while (*P == ':') {
    P++;
  }
  Piece[0] = P;
  while (*P != '\0' && *P != ':') {
    P++;
  }
  Piece[1] = P;
  return P;
}

// "Name:Value": colons separate, runs of them count as one, leading ones are
// skipped, and pieces after the value are ignored.
static void SplitItemArgument(const char *Argument, const char *Name[2], const char *Value[2]) {
  ArgumentPiece(ArgumentPiece(Argument, Name), Value);
}

EFI_STATUS WriteItemArgument(char **Argv, UINT32 Begin, UINT32 End, UPDATE_VALUE_PARAMETER *UpdateValue) {
  const char *Name[2];
  const char *Value[2];
  SplitItemArgument(Argv[Begin], Name, Value);
  size_t NameLength = (size_t)(Name[1] - Name[0]);
  memset(UpdateValue, 0, RECORD_SIZE);
  memcpy(UpdateValue->NameString, Name[0], NameLength < NAME_STRING_SIZE ? NameLength : NAME_STRING_SIZE);
  if (NameLength == 0 || !ConvertValue(Value[0], Value[1], &UpdateValue->ModifyValue)) {
    return BadValue();
  }
  // The item's own value is element 0 of its list, so an ordered list of one
  // element can be written without further values.
  UINT64 Single = UpdateValue->ModifyValue;
  UINT64 *List = &Single;
  UINT64 Count = 1;
  PoolPtr<UINT64> Grouped;
  if (End > Begin + 1) {
    Count = End - Begin;
    Grouped.reset((UINT64 *)AllocatePool((size_t)Count * sizeof(UINT64)));
    if (!Grouped) {
      puts("Allocate buffer failed");
      return KEL_ALLOCATION_FAILED;
    }
    List = Grouped.get();
    List[0] = Single;
    for (UINT32 I = Begin + 1; I < End; I++) {
      if (!ConvertValue(Argv[I], Argv[I] + strlen(Argv[I]), &List[I - Begin])) {
        return BadValue();
      }
    }
  }
  return SetVariableValue(UpdateValue, List, Count);
}
