// SPDX-License-Identifier: MIT
// The setup item catalogue: the four firmware areas, fetched whole, split
// into per-item arrays, and a name index for lookups.
//
// Every area is untrusted: each walk below stays inside its area, and an
// area that cannot be split into the items it claims fails its step.
#include "catalogue.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "baselibs.h"
#include "channel.h"
#include "firmware_text.h"
#include "pool.h"
#include "special_names.h"

// Loads the catalogue in four fixed steps run by init, each filling file-level globals that the
// later steps and the lookups read. The name step comes first because its count sizes every
// per-item array, and the option step must precede the option string step, which reads opcodes and
// counts from the records. Entry N of each array describes the same item, so an index from
// FindNameAddress serves for all of them. A step that fails leaves its allocations in the globals,
// where FreeCatalogue releases them.
#define MAX_NAME_LENGTH (NAME_STRING_SIZE - 1)
// Must stay at least NAME_STRING_SIZE, because NameSplit copies up to MAX_NAME_LENGTH characters
// and a terminator into a buffer of this size.
#define SPLIT_NAME_SIZE 64
#define RECORD_HEADER_SIZE 3
// No flash part holds more; a size beyond it is no area but a bad answer,
// which would have the tool take gigabytes and raise a million requests.
#define AREA_SIZE_MAX (64u << 20)

CHAR8 *mSetupName = NULL;
UINT32 mSetupNameSize = 0;
// The length of every per-item array below; zero until the names have been counted.
UINT32 mSetupItemNumber = 0;
// Each entry is a separate allocation, unlike the other split arrays, whose entries point into
// their area's buffer.
CHAR8 **mSetupNameSplit = NULL;
CHAR8 *mSetupOptions = NULL;
UINT32 mSetupOptionsSize = 0;
// Entries point into mSetupOptions and are valid only as long as that buffer.
OPTIONS_DATA **OptionsSplit = NULL;
CHAR8 *mSetupItemNameString = NULL;
UINT32 mSetupItemNameStringSize = 0;
CHAR8 **mSetupItemNameStringSplit = NULL;
CHAR8 *mSetupItemOptionString = NULL;
UINT32 mSetupItemOptionStringSize = 0;
// An entry points at the first of its item's consecutive strings, the rest being reached with
// NextOptionString; null for an item without strings.
CHAR8 **mSetupItemOptionStringSplit = NULL;

// Open-addressing hash table of item index + 1 (0: free slot), holding only
// the first item of each name, so that a lookup keeps the first-match rule
// without walking the catalogue. Not one of the catalogue's named buffers.
static UINT32 *mNameIndex = NULL;
// The slot count less one; the count is a power of two, so masking a hash gives a slot.
static size_t mNameIndexMask = 0;

// Fetches one whole area of Size bytes into a fresh buffer. The buffer gets
// one zero byte past the area, so that a string cut by the area's end still
// ends.
static int FetchArea(const char *AreaName, UINT32 SubFunction, UINT32 Size, CHAR8 **Area, const char *FetchFailed) {
  if (Size > AREA_SIZE_MAX) {
    printf("%s area is malformed: its size of %u bytes exceeds the %u bytes of a flash area\n", AreaName, Size,
           AREA_SIZE_MAX);
    return KEL_AREA_UNUSABLE;
  }
  *Area = (CHAR8 *)AllocatePool((size_t)Size + 1);
  if (*Area == NULL) {
    puts("Allocate buffer fail");
    return KEL_ALLOCATION_FAILED;
  }
  (*Area)[Size] = '\0';
  // On failure the buffer stays in *Area, so the caller's global still owns it.
  if (SmiGetDataFromSubFuntion(SubFunction, Size, (UINT8 **)Area) != EFI_SUCCESS) {
    puts(FetchFailed);
    return KEL_AREA_UNUSABLE;
  }
  return 0;
}

// 32-bit FNV-1a. The length is passed in so that a lookup and the index build hash the same bytes.
// An empty name keeps the starting value 2166136261, which in a 16-slot table gives slot 5.
static UINT32 HashName(const CHAR8 *Name, size_t Length) {
  UINT32 Hash = 2166136261u;
  for (size_t I = 0; I < Length; I++) {
    Hash = (Hash ^ (UINT8)Name[I]) * 16777619u;
  }
  return Hash;
}

static int BuildNameIndex(void) {
  size_t Slots = 16;
  // At least two slots per item keep half the table free, so every probe ends at an empty slot.
  // With 100 items the size doubles from 16 to 256, giving a mask of 255.
  while (Slots < 2 * (size_t)mSetupItemNumber) {
    Slots *= 2;
  }
  mNameIndex = (UINT32 *)calloc(Slots, sizeof *mNameIndex);
  if (mNameIndex == NULL) {
    puts("malloc failed");
    return KEL_ALLOCATION_FAILED;
  }
  mNameIndexMask = Slots - 1;
  for (UINT32 Item = 0; Item < mSetupItemNumber; Item++) {
    const CHAR8 *Name = mSetupNameSplit[Item];
    size_t Slot = HashName(Name, strlen(Name)) & mNameIndexMask;
    // The probe passes slots held by other names and stops at a free slot or at the same name. A
    // later duplicate therefore finds its slot taken and is not entered.
    while (mNameIndex[Slot] != 0 && strcmp(mSetupNameSplit[mNameIndex[Slot] - 1], Name) != 0) {
      Slot = (Slot + 1) & mNameIndexMask;
    }
    if (mNameIndex[Slot] == 0) {
      mNameIndex[Slot] = Item + 1;
    }
  }
  return 0;
}

// Why a name cannot stand first on a configuration line, or null when it
// can. The parser takes the first run of characters without white space as
// the name, a line that begins with ';' as a comment, a line's first ';' as
// the end of its value, and the names of the special lines as theirs; a
// name it would read otherwise cannot be written back, and its line would
// be read as another. The empty names of an area's zero padding are items
// that no line names, as before.
static const char *NameFault(const CHAR8 *Name, size_t Length) {
  for (size_t Index = 0; Index < Length; Index++) {
    if (IsControlByte(Name[Index]) || Name[Index] == ' ') {
      return "holds a blank or a control byte";
    }
    if (Name[Index] == ';') {
      return "holds a ';'";
    }
  }
  if (SpecialLine(Name, Length) != NULL) {
    return "is the name of a UEFI variable's line";
  }
  return NULL;
}

// Counts the names, refusing an area whose last name runs past its end or
// that holds a name too long for a record or unfit for a configuration line.
static int CountNames(UINT32 *Count) {
  UINT32 Position = 0;
  *Count = 0;
  while (Position < mSetupNameSize) {
    const CHAR8 *Name = mSetupName + Position;
    const CHAR8 *End = (const CHAR8 *)memchr(Name, '\0', mSetupNameSize - Position);
    if (End == NULL) {
      printf("Setup Items Name area is malformed: the name at byte %u has no terminator\n", Position);
      return KEL_AREA_UNUSABLE;
    }
    if (End - Name > MAX_NAME_LENGTH) {
      printf("Setup Items Name area is malformed: the name at byte %u is longer than %d characters\n", Position,
             MAX_NAME_LENGTH);
      return KEL_AREA_UNUSABLE;
    }
    const char *Fault = NameFault(Name, (size_t)(End - Name));
    if (Fault != NULL) {
      printf("Setup Items Name area is malformed: the name at byte %u %s\n", Position, Fault);
      return KEL_AREA_UNUSABLE;
    }
    (*Count)++;
    Position += (UINT32)(End - Name) + 1;
  }
  return 0;
}

// Unlike the text areas, the name area is required: a failed size query or a size of zero is an
// error.
int NameSplit(void) {
  if (SmiGetSizeFromType(FD_AREA_TYPE_SETUP_ITEMS_NAME, &mSetupNameSize) != EFI_SUCCESS) {
    puts("Get Setup Items Name Size failed");
    return KEL_NOT_FOUND;
  }
  if (mSetupNameSize == 0) {
    puts("Get Setup Items Name Size is 0");
    return KEL_NOT_FOUND;
  }
  int Status =
      FetchArea("Setup Items Name", SUBFUNCTION_GET_NAMES, mSetupNameSize, &mSetupName, "Get Setup Items Name failed");
  if (Status != 0) {
    return Status;
  }
  UINT32 Count = 0;
  Status = CountNames(&Count);
  if (Status != 0) {
    return Status;
  }
  mSetupNameSplit = (CHAR8 **)AllocateZeroPool((size_t)Count * sizeof *mSetupNameSplit);
  if (mSetupNameSplit == NULL) {
    puts("malloc failed");
    return KEL_ALLOCATION_FAILED;
  }
  // Set only once the zeroed pointer array exists, because FreeCatalogue walks this many entries.
  // If a copy below fails, the entries not yet reached are null.
  mSetupItemNumber = Count;
  const CHAR8 *Name = mSetupName;
  for (UINT32 Item = 0; Item < Count; Item++) {
    mSetupNameSplit[Item] = (CHAR8 *)AllocateZeroPool(SPLIT_NAME_SIZE);
    if (mSetupNameSplit[Item] == NULL) {
      puts("malloc failed");
      return KEL_ALLOCATION_FAILED;
    }
    // CountNames has already proved that each of these names ends inside the area and fits its
    // copy.
    size_t Length = strlen(Name);
    memcpy(mSetupNameSplit[Item], Name, Length + 1);
    Name += Length + 1;
  }
  return BuildNameIndex();
}

// Records have no names of their own and are matched to items by position, so the walk must visit
// them in area order. Bytes after the last item's record are ignored.
int OptionSplit(void) {
  if (SmiGetSizeFromType(FD_AREA_TYPE_SETUP_ITEMS_OPTION, &mSetupOptionsSize) != EFI_SUCCESS) {
    puts("Get Setup Items Option Size failed");
    return KEL_NOT_FOUND;
  }
  if (mSetupOptionsSize == 0) {
    puts("Get Setup Items Option Size is 0");
    return KEL_NOT_FOUND;
  }
  int Status = FetchArea("Setup Items Option", SUBFUNCTION_GET_OPTIONS, mSetupOptionsSize, &mSetupOptions,
                         "Get Setup Items option failed");
  if (Status != 0) {
    return Status;
  }
  OptionsSplit = (OPTIONS_DATA **)AllocateZeroPool((size_t)mSetupItemNumber * sizeof *OptionsSplit);
  if (OptionsSplit == NULL) {
    puts("malloc failed");
    return KEL_ALLOCATION_FAILED;
  }
  // Kept in 64 bits, like the product added to it, so that the bounds checks compare the true end
  // of a record.
  UINT64 Position = 0;
  for (UINT32 Item = 0; Item < mSetupItemNumber; Item++) {
    // The fixed header must lie inside the area before DataType and Count may be read from it.
    if (Position + RECORD_HEADER_SIZE > mSetupOptionsSize) {
      printf("Setup Items Option area is malformed: it ends before the record of item %u\n", Item);
      return KEL_AREA_UNUSABLE;
    }
    OPTIONS_DATA *Record = (OPTIONS_DATA *)(mSetupOptions + Position);
    UINT32 Width = OptionsWidth(Record->DataType);
    // Without a width the start of the next record cannot be found, so the walk cannot skip this
    // one.
    if (Width == 0) {
      printf("Setup Items Option area is malformed: the record of item %u has DataType %u, not 0 to 3\n", Item,
             Record->DataType);
      return KEL_AREA_UNUSABLE;
    }
    // A record with Count 4 and a width of 2 takes 3 + 4 * 2 = 11 bytes.
    Position += RECORD_HEADER_SIZE + (UINT64)Record->Count * Width;
    if (Position > mSetupOptionsSize) {
      printf("Setup Items Option area is malformed: it ends inside the record of item %u\n", Item);
      return KEL_AREA_UNUSABLE;
    }
    OptionsSplit[Item] = Record;
  }
  return 0;
}

// Fetches an optional area: a failed or zero size query leaves it absent.
static int FetchOptionalArea(const char *AreaName, UINT32 Type, UINT32 SubFunction, UINT32 *Size, CHAR8 **Area,
                             const char *FetchFailed) {
  // Absence is success: the buffer stays null and the size becomes 0, which is how the callers
  // recognise it. Once a nonzero size is reported, a failed fetch is an error.
  if (SmiGetSizeFromType(Type, Size) != EFI_SUCCESS) {
    *Size = 0;
    return 0;
  }
  if (*Size == 0) {
    return 0;
  }
  return FetchArea(AreaName, SubFunction, *Size, Area, FetchFailed);
}

int mSetupItemStringSplit(void) {
  int Status = FetchOptionalArea("Setup Items String", FD_AREA_TYPE_SETUP_ITEMS_STRING, SUBFUNCTION_GET_TEXTS,
                                 &mSetupItemNameStringSize, &mSetupItemNameString, "Get Setup Items Name failed");
  if (Status != 0) {
    return Status;
  }
  if (mSetupItemNameString != NULL) {
    OneLineText(mSetupItemNameString, mSetupItemNameStringSize);
  }
  mSetupItemNameStringSplit = (CHAR8 **)AllocateZeroPool((size_t)mSetupItemNumber * sizeof *mSetupItemNameStringSplit);
  if (mSetupItemNameStringSplit == NULL) {
    puts("AllocatePool failed");
    return KEL_TEXT_ARRAY_FAILED;
  }
  UINT32 Cursor = 0;
  for (UINT32 Item = 0; Item < mSetupItemNumber; Item++) {
    if (mSetupItemNameString == NULL || Cursor >= mSetupItemNameStringSize) {
      continue;
    }
    CHAR8 *Text = mSetupItemNameString + Cursor;
    const CHAR8 *End = (const CHAR8 *)memchr(Text, '\0', mSetupItemNameStringSize - Cursor);
    if (End == NULL) {
      printf("Setup Items String area is malformed: the text at byte %u has no terminator\n", Cursor);
      return KEL_AREA_UNUSABLE;
    }
    mSetupItemNameStringSplit[Item] = Text;
    Cursor += (UINT32)(End - Text) + 1;
  }
  return 0;
}

// Steps over one string and stops at the area's end, which is also the answer for a Text already
// there. In a 7-byte area holding "Off" and "On", the steps go from 0 to 4 to 7, the end.
CHAR8 *NextOptionString(CHAR8 *Text) {
  CHAR8 *End = mSetupItemOptionString + mSetupItemOptionStringSize;
  if (Text >= End) {
    return End;
  }
  size_t Left = (size_t)(End - Text);
  size_t Length = strnlen(Text, Left);
  return Length < Left ? Text + Length + 1 : End;
}

int mSetupItemOneOfSplit(void) {
  int Status = FetchOptionalArea("Setup Items Option String", FD_AREA_TYPE_SETUP_ITEMS_ONEOF_STRING,
                                 SUBFUNCTION_GET_OPTION_STRINGS, &mSetupItemOptionStringSize, &mSetupItemOptionString,
                                 "Get Setup Items option oneof failed");
  if (Status != 0) {
    return Status;
  }
  mSetupItemOptionStringSplit =
      (CHAR8 **)AllocateZeroPool((size_t)mSetupItemNumber * sizeof *mSetupItemOptionStringSplit);
  if (mSetupItemOptionStringSplit == NULL) {
    puts("AllocatePool failed");
    return KEL_TEXT_ARRAY_FAILED;
  }
  if (mSetupItemOptionString == NULL) {
    return 0;
  }
  OneLineText(mSetupItemOptionString, mSetupItemOptionStringSize);
  // A string cut by the area's end would show as the whole option text.
  if (mSetupItemOptionString[mSetupItemOptionStringSize - 1] != '\0') {
    const CHAR8 *Previous = (const CHAR8 *)memrchr(mSetupItemOptionString, '\0', mSetupItemOptionStringSize);
    UINT32 Last = Previous != NULL ? (UINT32)(Previous - mSetupItemOptionString) + 1 : 0;
    printf("Setup Items Option String area is malformed: the string at byte %u has no terminator\n", Last);
    return KEL_AREA_UNUSABLE;
  }
  CHAR8 *Cursor = mSetupItemOptionString;
  CHAR8 *End = mSetupItemOptionString + mSetupItemOptionStringSize;
  for (UINT32 Item = 0; Item < mSetupItemNumber && Cursor < End; Item++) {
    const OPTIONS_DATA *Record = OptionsSplit[Item];
    if (Record->OpCode != OPTION_OPCODE_ONE_OF && Record->OpCode != OPTION_OPCODE_ORDERED_LIST) {
      continue;
    }
    mSetupItemOptionStringSplit[Item] = Cursor;
    for (UINT32 K = 1; K < Record->Count; K++) {
      Cursor = NextOptionString(Cursor);
    }
  }
  return 0;
}

// Stops at the first failure and returns that step's code, printing the step's name after its own
// message. The globals are overwritten without being freed, so FreeCatalogue must come before a
// second call.
int init(void) {
  static const struct {
    int (*Step)(void);
    const char *Failed;
  } Steps[] = {
      {NameSplit, "NameSplit failed"},
      {OptionSplit, "OptionSplit failed"},
      {mSetupItemStringSplit, "mSetupItemStringSplit failed"},
      {mSetupItemOneOfSplit, "mSetupItemOneOfSplit failed"},
  };
  for (const auto &Step : Steps) {
    int Status = Step.Step();
    if (Status != 0) {
      puts(Step.Failed);
      return Status;
    }
  }
  return 0;
}

// Returns the item's index, or -1 for an unknown name, an overlong one, or when no catalogue is
// loaded. The match is case-sensitive.
int FindNameAddress(const CHAR8 *Name) {
  if (mNameIndex == NULL) {
    return -1;
  }
  // A record's name field need not hold a terminator; no catalogue name
  // fills all of it.
  size_t Length = strnlen(Name, NAME_STRING_SIZE);
  if (Length > MAX_NAME_LENGTH) {
    return -1;
  }
  size_t Slot = HashName(Name, Length) & mNameIndexMask;
  while (mNameIndex[Slot] != 0) {
    UINT32 Item = mNameIndex[Slot] - 1;
    // The length check above ensures that Name has a terminator within its field, so strcmp stays
    // inside it.
    if (strcmp(mSetupNameSplit[Item], Name) == 0) {
      return (int)Item;
    }
    Slot = (Slot + 1) & mNameIndexMask;
  }
  return -1;
}

void FreeCatalogue(void) {
  free(mNameIndex);
  mNameIndex = NULL;
  mNameIndexMask = 0;
  if (mSetupNameSplit != NULL) {
    // The name copies go first, while the array and the item count are still there to find them.
    for (UINT32 Item = 0; Item < mSetupItemNumber; Item++) {
      FreePool(mSetupNameSplit[Item]);
    }
  }
  FreePool(mSetupNameSplit);
  FreePool(OptionsSplit);
  FreePool(mSetupItemNameStringSplit);
  FreePool(mSetupItemOptionStringSplit);
  FreePool(mSetupName);
  FreePool(mSetupOptions);
  FreePool(mSetupItemNameString);
  FreePool(mSetupItemOptionString);
  // Clearing the pointers and sizes returns the globals to their starting state, so that init can
  // run again.
  mSetupNameSplit = NULL;
  OptionsSplit = NULL;
  mSetupItemNameStringSplit = NULL;
  mSetupItemOptionStringSplit = NULL;
  mSetupName = NULL;
  mSetupOptions = NULL;
  mSetupItemNameString = NULL;
  mSetupItemOptionString = NULL;
  mSetupItemNumber = 0;
  mSetupNameSize = 0;
  mSetupOptionsSize = 0;
  mSetupItemNameStringSize = 0;
  mSetupItemOptionStringSize = 0;
}
