// SPDX-License-Identifier: MIT
// The whole-catalogue commands: -dump lists every setup item with its value
// and options, then the boot order, group orders and language; -setdefault
// writes every item's default and has those four reset.
//
// Both build their request array from the names area. The array is sized
// exactly (one record per item, Count-1 per ordered list), so a catalogue of
// many long ordered lists is handled whole. Every walk goes name by name with
// the same lookup and the same record count as the builder, so the array,
// the firmware's answer and the option records can never drift apart.
#include "dump_defaults.h"

#include <stdio.h>
#include <string.h>

#include "KelSmiFlashInfo.h"
#include "boot_order.h"
#include "catalogue.h"
#include "group_order.h"
#include "language.h"
#include "option_display.h"
#include "pool.h"
#include "setup_values.h"
#include "special_names.h"

#define DEFAULT_LIST_SIZE 4096
#define MAX_LIST_ELEMENTS 255

// One name of a names area at a time, copied bounded: a name runs to its
// zero byte or to the end of the area, whichever comes first.
typedef struct {
  const CHAR8 *Start;
  UINT32 Size;
  UINT32 Next;
  const CHAR8 *Name; // inside the area, Length bytes
  UINT32 Length;
  CHAR8 Copy[NAME_STRING_SIZE + 1]; // its first 64 bytes, always terminated
} NAME_CURSOR;

static void NameCursorInit(NAME_CURSOR *C, const CHAR8 *Start, UINT32 Size) {
  memset(C, 0, sizeof *C);
  C->Start = Start;
  C->Size = Size;
}

static bool NextName(NAME_CURSOR *C) {
  if (C->Next >= C->Size) {
    return false;
  }
  C->Name = C->Start + C->Next;
  const void *End = memchr(C->Name, 0, C->Size - C->Next);
  C->Length = End != NULL ? (UINT32)((const CHAR8 *)End - C->Name) : C->Size - C->Next;
  UINT32 Copied = C->Length < NAME_STRING_SIZE ? C->Length : NAME_STRING_SIZE;
  memcpy(C->Copy, C->Name, Copied);
  C->Copy[Copied] = '\0';
  C->Next += C->Length + 1;
  return true;
}

// The catalogue index of the current name. A name the catalogue cannot find
// again (its copy is cut at 63 characters) is reported rather than used.
static int LookUpName(const NAME_CURSOR *C) {
  int Index = FindNameAddress(C->Copy);
  if (Index < 0) {
    printf("Setup item %s cannot be found in the setup item catalogue\n", C->Copy);
  }
  return Index;
}

static bool IsOrderedList(int Index) { return OptionsSplit[Index]->OpCode == OPTION_OPCODE_ORDERED_LIST; }

// The items of a names area one after another: each name, its catalogue
// index, and where its records start in a request array of the area.
typedef struct {
  NAME_CURSOR Name;
  int Index;
  UINT64 FirstRecord;
  UINT32 Records;
} ITEM_CURSOR;

static void ItemCursorInit(ITEM_CURSOR *C, const CHAR8 *Start, UINT32 Size) {
  NameCursorInit(&C->Name, Start, Size);
  C->Index = -1;
  C->FirstRecord = 0;
  C->Records = 0;
}

// False at the end of the area, and also at a name the catalogue cannot
// find, which is reported and leaves EFI_INVALID_PARAMETER in *Status.
static bool NextItem(ITEM_CURSOR *C, EFI_STATUS *Status) {
  C->FirstRecord += C->Records;
  if (!NextName(&C->Name)) {
    return false;
  }
  C->Index = LookUpName(&C->Name);
  if (C->Index < 0) {
    *Status = EFI_INVALID_PARAMETER;
    return false;
  }
  C->Records = RecordsOfItem(OptionsSplit[C->Index]);
  return true;
}

// Fills Records (when not null) with the request records of the names area
// and counts their bytes; stops with the small-buffer report when Capacity
// would be exceeded.
static EFI_STATUS FillRecords(const CHAR8 *NameStart, UINT32 DataSize, UPDATE_VALUE_PARAMETER *Records,
                              UINT64 Capacity, UINT64 *Filled) {
  ITEM_CURSOR Item;
  ItemCursorInit(&Item, NameStart, DataSize);
  EFI_STATUS Status = EFI_SUCCESS;
  *Filled = 0;
  while (NextItem(&Item, &Status)) {
    const NAME_CURSOR *Cursor = &Item.Name;
    for (UINT32 K = 0; K < Item.Records; K++) {
      if (*Filled + RECORD_SIZE > Capacity) {
        printf("UserBufferSize = %X, Size = %X\n", (UINT32)*Filled, (UINT32)Capacity);
        puts("Update Value Parameter buffer is small");
        return EFI_ABORTED;
      }
      if (Records != NULL) {
        UPDATE_VALUE_PARAMETER *Record = &Records[*Filled / RECORD_SIZE];
        memset(Record, 0, sizeof *Record);
        memcpy(Record->NameString, Cursor->Name,
               Cursor->Length < NAME_STRING_SIZE ? Cursor->Length : NAME_STRING_SIZE);
      }
      *Filled += RECORD_SIZE;
    }
  }
  return Status;
}

EFI_STATUS NameToUpdateValuePar(CHAR8 *NameStart, UINT32 DataSize, UPDATE_VALUE_PARAMETER **UpdateValurPar,
                                UINT32 *Size) {
  UINT64 Filled = 0;
  EFI_STATUS Status = FillRecords(NameStart, DataSize, *UpdateValurPar, *Size, &Filled);
  if (Status == EFI_SUCCESS) {
    *Size = (UINT32)Filled;
  }
  return Status;
}

// Reserves and fills the request array of the whole catalogue, sized exactly.
// The array must stay addressable by a UINT32 byte count (and one more byte
// for the answer's terminator); beyond that the builder's own refusal speaks.
static EFI_STATUS BuildRequestArray(PoolPtr<UPDATE_VALUE_PARAMETER> &Array, UINT32 *Size) {
  UINT64 Needed = 0;
  EFI_STATUS Status = FillRecords(mSetupName, mSetupNameSize, NULL, UINT64_MAX, &Needed);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  const UINT32 Largest = (0xFFFFFFFEu / RECORD_SIZE) * RECORD_SIZE;
  *Size = Needed > Largest ? Largest : (UINT32)Needed;
  Array.reset((UPDATE_VALUE_PARAMETER *)AllocateZeroPool(*Size));
  if (!Array) {
    puts("Allocate buffer fail");
    return KEL_ALLOCATION_FAILED;
  }
  UPDATE_VALUE_PARAMETER *Records = Array.get();
  return NameToUpdateValuePar(mSetupName, mSetupNameSize, &Records, Size);
}

static EFI_STATUS PrintListValue(const UPDATE_VALUE_PARAMETER *First, int Index, UINT32 Elements) {
  UINT64 List[MAX_LIST_ELEMENTS];
  for (UINT32 K = 0; K < Elements; K++) {
    List[K] = First[K].ModifyValue;
  }
  PoolPtr<CHAR8> Text;
  EFI_STATUS Status = NewOrderedListText(First, (UINT32)Index, List, Text);
  if (Status == KEL_ALLOCATION_FAILED) {
    puts("Allocate buffer fail");
  }
  if (Status == EFI_SUCCESS) {
    printf("%s", Text.get());
  }
  return Status;
}

// One value line per item, in catalogue order; an ordered list with no
// element shows its empty list.
static EFI_STATUS PrintItems(const UPDATE_VALUE_PARAMETER *Answer) {
  ITEM_CURSOR Item;
  ItemCursorInit(&Item, mSetupName, mSetupNameSize);
  EFI_STATUS Status = EFI_SUCCESS;
  while (Status == EFI_SUCCESS && NextItem(&Item, &Status)) {
    const UPDATE_VALUE_PARAMETER *First = &Answer[Item.FirstRecord];
    if (!IsOrderedList(Item.Index)) {
      printf("%s = 0x%llX; ( ", Item.Name.Copy, (unsigned long long)First->ModifyValue);
      PrintOption((UINT32)Item.Index);
    } else if (OptionsSplit[Item.Index]->Count > 0) {
      UPDATE_VALUE_PARAMETER Empty;
      memset(&Empty, 0, sizeof Empty);
      memcpy(Empty.NameString, Item.Name.Copy, strlen(Item.Name.Copy));
      Status = PrintListValue(Item.Records > 0 ? First : &Empty, Item.Index, Item.Records);
    }
  }
  return Status;
}

// A special text that cannot be read fails the dump, which still shows the
// others; one that the firmware does not have is simply not shown.
static void ReadForDump(int Status, bool Reported, EFI_STATUS *Failure) {
  if (Status != 0 && Reported && *Failure == EFI_SUCCESS) {
    *Failure = KEL_VARIABLE_FAILED;
  }
}

// The orders as -r shows them, one after another into one buffer.
static EFI_STATUS PrintBootOrders(void) {
  PoolPtr<char> Result((char *)AllocateZeroPool(BOOT_ORDER_TEXT_SIZE));
  if (!Result) {
    puts("Allocate buffer fail");
    return KEL_ALLOCATION_FAILED;
  }
  EFI_STATUS Failure = EFI_SUCCESS;
  for (const SPECIAL_NAME &Special : mSpecialNames) {
    if (!IsSpecialOrder(&Special)) {
      continue;
    }
    memset(Result.get(), 0, BOOT_ORDER_TEXT_SIZE);
    bool Reported = false;
    int Status = Special.Read(Result.get(), Special.TextSize, 1, &Reported);
    ReadForDump(Status, Reported, &Failure);
  }
  return Failure;
}

static EFI_STATUS PrintLanguage(void) {
  PoolPtr<char> Language((char *)AllocateZeroPool(LANGUAGE_TEXT_SIZE));
  if (!Language) {
    puts("Allocate buffer fail");
    return KEL_ALLOCATION_FAILED;
  }
  EFI_STATUS Failure = EFI_SUCCESS;
  bool Reported = false;
  int Status = ReadPlatformLangSized(Language.get(), LANGUAGE_TEXT_SIZE, 0, &Reported);
  ReadForDump(Status, Reported, &Failure);
  if (Status == 0) {
    printf("PlatformLang = %s;(", Language.get());
  }
  memset(Language.get(), 0, LANGUAGE_TEXT_SIZE);
  Status = ReadPlatformLangSupportSized(Language.get(), LANGUAGE_TEXT_SIZE, 0, &Reported);
  ReadForDump(Status, Reported, &Failure);
  if (Status == 0) {
    printf("%s)\n", Language.get());
  }
  return Failure;
}

EFI_STATUS DumpAllVariable(void) {
  PoolPtr<UPDATE_VALUE_PARAMETER> Request;
  UINT32 Size = 0;
  EFI_STATUS Status = BuildRequestArray(Request, &Size);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  PoolPtr<UPDATE_VALUE_PARAMETER> Answer((UPDATE_VALUE_PARAMETER *)AllocateZeroPool((size_t)Size + 1));
  if (!Answer) {
    puts("Allocate buffer fail");
    return KEL_ALLOCATION_FAILED;
  }
  Status = SmiGetVariableValue((UINT8 *)Request.get(), Size, (UINT8 *)Answer.get());
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  Status = CheckAnswerNames(Request.get(), Answer.get(), Size / RECORD_SIZE);
  if (Status == EFI_SUCCESS) {
    Status = PrintItems(Answer.get());
  }
  if (Status == EFI_SUCCESS) {
    Status = PrintBootOrders();
    EFI_STATUS Language = PrintLanguage();
    Status = Status != EFI_SUCCESS ? Status : Language;
  }
  return Status;
}

// Puts the current item's default into its records and has it judged: a
// refusal is printed, and the default is written all the same.
static void SetItemDefault(const ITEM_CURSOR *Item, UPDATE_VALUE_PARAMETER *Records, UINT64 *List) {
  const OPTIONS_DATA *Options = OptionsSplit[Item->Index];
  UPDATE_VALUE_PARAMETER *First = &Records[Item->FirstRecord];
  if (!IsOrderedList(Item->Index)) {
    // A record without elements has no default to give; 0 stands in.
    First->ModifyValue = Options->Count > 0 ? OptionsValueAt(Options, 0) : 0;
    CheckVariableValue(First, (UINT64)Item->Index, 0, List);
    return;
  }
  for (UINT32 K = 0; K < Item->Records; K++) {
    List[K] = OptionsValueAt(Options, K + 1);
    First[K].ModifyValue = List[K];
  }
  UPDATE_VALUE_PARAMETER Head;
  memset(&Head, 0, sizeof Head);
  memcpy(Head.NameString, Item->Name.Copy, strlen(Item->Name.Copy));
  CheckVariableValue(&Head, (UINT64)Item->Index, Item->Records, List);
}

static EFI_STATUS FillDefaults(UPDATE_VALUE_PARAMETER *Records) {
  PoolPtr<UINT64> List((UINT64 *)AllocateZeroPool(DEFAULT_LIST_SIZE));
  if (!List) {
    puts("Allocate buffer fail");
    return KEL_ALLOCATION_FAILED;
  }
  ITEM_CURSOR Item;
  ItemCursorInit(&Item, mSetupName, mSetupNameSize);
  EFI_STATUS Status = EFI_SUCCESS;
  while (NextItem(&Item, &Status)) {
    SetItemDefault(&Item, Records, List.get());
  }
  return Status;
}

EFI_STATUS SetAllVariableDefault(void) {
  PoolPtr<UPDATE_VALUE_PARAMETER> Request;
  UINT32 Size = 0;
  EFI_STATUS Status = BuildRequestArray(Request, &Size);
  if (Status == EFI_SUCCESS) {
    Status = FillDefaults(Request.get());
  }
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  Status = SetAllVariableValue(Request.get(), Size);
  // The four resets run whatever became of the array write.
  int (*const Resets[])(void) = {SetdefaultBootOrder, SetdefaultUefiGroupOrder, SetdefaultLegacyGroupOrder,
                                 SetdefaultLang};
  for (int (*Reset)(void) : Resets) {
    if (Reset() != 0) {
      Status = EFI_INVALID_PARAMETER;
    }
  }
  return Status;
}
