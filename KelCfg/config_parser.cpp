// SPDX-License-Identifier: MIT
// The configuration-file parser. A file is untrusted text: every line is
// copied into a bounded working copy first, and every position taken from it
// is clamped to the line.
#include "config_parser.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "baselibs.h"
#include "catalogue.h"
#include "language.h"
#include "option_display.h"
#include "pool.h"
#include "special_names.h"

#define RECORD_SPARE 16384
#define SPECIAL_TEXT_MAX 1023
#define BOOT_ARGUMENT_MAX 29
#define BOOT_ARGUMENTS_MAX ((SPECIAL_TEXT_MAX + 1) / 2)

// Room for every item of the catalogue named once, an ordered list taking
// one record per element: a file that lists the whole catalogue always fits,
// however many ordered lists it has.
size_t ConfigRecordBufferSize(void) {
  size_t Records = 0;
  for (UINT32 Index = 0; Index < mSetupItemNumber; Index++) {
    const OPTIONS_DATA *Option = OptionsSplit != NULL ? OptionsSplit[Index] : NULL;
    UINT32 Taken = Option != NULL ? RecordsOfItem(Option) : 1;
    Records += Taken > 0 ? Taken : 1; // room for one even where a list has no element
  }
  return Records * RECORD_SIZE + RECORD_SPARE;
}

size_t ConfigKeptTextSize(UINT32 Size) { return (size_t)Size + 1; }

// The longest choice text of an ordered list, or 0 when it has none.
static size_t LongestChoiceText(UINT32 Index) {
  CHAR8 *Text = mSetupItemOptionString != NULL ? mSetupItemOptionStringSplit[Index] : NULL;
  size_t Longest = 0;
  for (UINT32 J = 1; Text != NULL && J < OptionsSplit[Index]->Count; J++) {
    size_t Length = strlen(Text);
    Longest = Length > Longest ? Length : Longest;
    Text = NextOptionString(Text);
  }
  return Longest;
}

// What the batch read writes for an ordered list: the value line (name,
// " =", one element each, ';' and the item's text) and one comment line per
// element (';', name, element, " = ", a choice text, ';'). An element the
// firmware answers wider than the item's width shows all its digits, so
// every element is counted at 16.
static size_t LongestListLine(UINT32 Index) {
  size_t Name = strlen(mSetupNameSplit[Index]);
  size_t Text = mSetupItemNameString != NULL && mSetupItemNameStringSplit[Index] != NULL
                    ? strlen(mSetupItemNameStringSplit[Index])
                    : 0;
  size_t ValueLine = Name + 2 + (size_t)OrderedListLength(OptionsSplit[Index]) * 17 + 1 + Text;
  size_t CommentLine = 1 + Name + 16 + 3 + LongestChoiceText(Index) + 1;
  return ValueLine > CommentLine ? ValueLine : CommentLine;
}

size_t ConfigLineMax(void) {
  size_t Longest = CONFIG_LINE_MAX;
  for (UINT32 Index = 0; Index < mSetupItemNumber && OptionsSplit != NULL; Index++) {
    if (OptionsSplit[Index]->OpCode == OPTION_OPCODE_ORDERED_LIST) {
      size_t Line = LongestListLine(Index);
      Longest = Line > Longest ? Line : Longest;
    }
  }
  return Longest;
}

typedef struct {
  UINT8 *Data;
  UINT8 Write;
  UINT8 *Records;
  UINT32 *BufferSize;
  size_t Capacity;
  CHAR8 *KeptText;    // next free byte of the kept-text area, or null
  CHAR8 *KeptTextEnd; // one past the area
  UINT64 *Elements;
  CHAR8 *Line; // the working copy of one line: LineMax characters and a NUL
  size_t LineMax;
  size_t LineLength;
  RUN_STATUS *Run; // null, or where a special line that failed is recorded
} PARSE_STATE;

static bool IsConfigSpace(CHAR8 C) {
  return C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == '\v' || C == '\f';
}

static bool RecordsFit(const PARSE_STATE *S, size_t Count) {
  if (*S->BufferSize + Count * RECORD_SIZE > S->Capacity) {
    puts("Buffer is too small");
    return false;
  }
  return true;
}

// The elements of an ordered-list value. They are read as hexadecimal, the
// notation the batch read writes them in, so that its output reads back
// unchanged ("0x" is still accepted). The first number is always taken.
static UINT32 ReadListElements(const CHAR8 *Text, UINT64 *Elements) {
  char *End = NULL;
  Elements[0] = strtoull(Text, &End, 16);
  UINT32 Count = 1;
  while (Count < CONFIG_LIST_ELEMENTS_MAX && *End != ';' && *End != '\0') {
    const char *Next = End;
    UINT64 Value = strtoull(Next, &End, 16);
    if (End == Next) {
      break;
    }
    Elements[Count++] = Value;
  }
  return Count;
}

// Stores what follows the line's first ';' as the next kept text.
static void KeepText(PARSE_STATE *S) {
  if (S->KeptText == NULL) {
    return;
  }
  const CHAR8 *Semicolon = strchr(S->Line, ';');
  const CHAR8 *Rest = Semicolon != NULL ? Semicolon + 1 : "";
  size_t Length = strlen(Rest);
  if ((size_t)(S->KeptTextEnd - S->KeptText) < Length + 1) {
    Length = 0; // cannot happen: the area holds the whole file and a NUL
  }
  memcpy(S->KeptText, Rest, Length);
  S->KeptText[Length] = '\0';
  S->KeptText += Length + 1;
}

static void AddRecords(PARSE_STATE *S, const UPDATE_VALUE_PARAMETER *Record, const UINT64 *Values, size_t Count) {
  for (size_t K = 0; K < Count; K++) {
    UPDATE_VALUE_PARAMETER *Slot = (UPDATE_VALUE_PARAMETER *)(S->Records + *S->BufferSize);
    memcpy(Slot->NameString, Record->NameString, NAME_STRING_SIZE);
    Slot->ModifyValue = Values != NULL ? Values[K] : 0;
    *S->BufferSize += RECORD_SIZE;
  }
}

// An ordered-list line. An item of Count 1 or 0 has no elements to read,
// so its line yields no entry and keeps no text (the kept texts stay in step
// with the entries the batch read writes).
static EFI_STATUS ParseListItem(PARSE_STATE *S, UPDATE_VALUE_PARAMETER *Record, int Index, const CHAR8 *Value) {
  const OPTIONS_DATA *Option = OptionsSplit[Index];
  size_t ListCount = RecordsOfItem(Option);
  UINT32 Count = ReadListElements(Value, S->Elements);
  if (ListCount > 0) {
    KeepText(S);
  }
  if (!S->Write) {
    if (ListCount == 0) {
      return EFI_SUCCESS;
    }
    if (!RecordsFit(S, ListCount)) {
      return EFI_ABORTED;
    }
    AddRecords(S, Record, NULL, ListCount);
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(CheckVariableValue(Record, (UINT64)Index, Count, S->Elements))) {
    return EFI_SUCCESS;
  }
  if (!RecordsFit(S, Count)) {
    return EFI_ABORTED;
  }
  AddRecords(S, Record, S->Elements, Count);
  return EFI_SUCCESS;
}

static EFI_STATUS ParseItem(PARSE_STATE *S, const CHAR8 *Token, size_t TokenLength, size_t ValuePos) {
  UPDATE_VALUE_PARAMETER *Record = (UPDATE_VALUE_PARAMETER *)(S->Records + *S->BufferSize);
  memset(Record, 0, RECORD_SIZE);
  if (TokenLength >= NAME_STRING_SIZE) {
    printf("%.*s not found\n", (int)TokenLength, Token);
    return EFI_SUCCESS;
  }
  memcpy(Record->NameString, Token, TokenLength);
  TrimString(Record->NameString);
  int Index = FindNameAddress(Record->NameString);
  if (Index < 0) {
    printf("%s not found\n", Record->NameString);
    memset(Record, 0, RECORD_SIZE);
    return EFI_SUCCESS;
  }
  const CHAR8 *Value = S->Line + ValuePos;
  if (OptionsSplit[Index]->OpCode == OPTION_OPCODE_ORDERED_LIST) {
    UINT32 Before = *S->BufferSize;
    EFI_STATUS Status = ParseListItem(S, Record, Index, Value);
    if (*S->BufferSize == Before) {
      memset(Record, 0, RECORD_SIZE); // the line added no record
    }
    return Status;
  }
  KeepText(S);
  Record->ModifyValue = S->Write ? strtoull(Value, NULL, 0) : 0;
  if (S->Write && EFI_ERROR(CheckVariableValue(Record, (UINT64)Index, 0, NULL))) {
    memset(Record, 0, RECORD_SIZE);
    return EFI_SUCCESS;
  }
  *S->BufferSize += RECORD_SIZE;
  return EFI_SUCCESS;
}

// The special lines; false when Token names none of them. Read mode only
// raises the name's flag; write mode applies the line at once.
static bool ParseSpecial(PARSE_STATE *S, const CHAR8 *Token, size_t TokenLength, UINTN LineStart, UINTN LineEnd) {
  const SPECIAL_NAME *Special = SpecialLine(Token, TokenLength);
  if (Special == NULL) {
    return false;
  }
  if (!S->Write) {
    *Special->BatchRead = 1;
    return true;
  }
  // The language's value starts one blank further: its reader stops at a blank.
  size_t Skip = TokenLength + (IsSpecialOrder(Special) ? 2 : 3);
  UINTN Begin = LineStart + (Skip < S->LineLength ? Skip : S->LineLength);
  int Status = IsSpecialOrder(Special) ? SetLineToBootOrder(Begin, LineEnd, S->Data, Special)
                                       : SetLineToLanguage(Begin, LineEnd, S->Data);
  // A value the tool refuses is skipped like a refused item value, so that
  // a file still applies to firmware that offers other groups or languages;
  // a write or read that failed fails the run.
  if (Status != KEL_VALUE_REFUSED && S->Run != NULL) {
    RunStatusFail(S->Run, (EFI_STATUS)Status);
  }
  return true;
}

static EFI_STATUS ParseLine(PARSE_STATE *S, UINTN LineStart, UINTN LineEnd) {
  size_t Length = LineEnd - LineStart;
  if (Length == 0) {
    return EFI_SUCCESS;
  }
  if (Length > S->LineMax) {
    puts("Line is too long");
    return EFI_ABORTED;
  }
  if (!RecordsFit(S, 1)) {
    return EFI_ABORTED;
  }
  memcpy(S->Line, S->Data + LineStart, Length);
  S->Line[Length] = '\0';
  S->LineLength = strlen(S->Line); // a NUL byte ends the line's text
  if (S->Line[0] == ';') {
    return EFI_SUCCESS;
  }
  const CHAR8 *Token = S->Line;
  while (IsConfigSpace(*Token)) {
    Token++;
  }
  size_t TokenLength = 0;
  while (Token[TokenLength] != '\0' && !IsConfigSpace(Token[TokenLength])) {
    TokenLength++;
  }
  if (TokenLength == 0) {
    return EFI_SUCCESS;
  }
  if (ParseSpecial(S, Token, TokenLength, LineStart, LineEnd)) {
    return EFI_SUCCESS;
  }
  size_t ValuePos = TokenLength + 2 < S->LineLength ? TokenLength + 2 : S->LineLength;
  return ParseItem(S, Token, TokenLength, ValuePos);
}

EFI_STATUS ReadFileToBuffer(UINT8 *Data, UINT32 Size, UINT8 ReadOrWrite, UINT8 *Buffer, UINT32 *BufferSize,
                            UINT8 *ConfigRecordBuffer, RUN_STATUS *Run) {
  *BufferSize = 0;
  // The list elements and the working copy of a line, in one buffer.
  size_t LineMax = ConfigLineMax();
  size_t ElementBytes = CONFIG_LIST_ELEMENTS_MAX * sizeof(UINT64);
  PoolPtr<UINT64> Elements((UINT64 *)AllocatePool(ElementBytes + LineMax + 1));
  if (!Elements) {
    puts("Allocate memory failed");
    return EFI_ABORTED;
  }
  PARSE_STATE State;
  PARSE_STATE *S = &State;
  S->Data = Data;
  S->Write = ReadOrWrite;
  S->Records = Buffer;
  S->BufferSize = BufferSize;
  S->Capacity = ConfigRecordBufferSize();
  S->KeptText = (CHAR8 *)ConfigRecordBuffer;
  S->KeptTextEnd = S->KeptText != NULL ? S->KeptText + ConfigKeptTextSize(Size) : NULL;
  S->Elements = Elements.get();
  S->Line = (CHAR8 *)Elements.get() + ElementBytes;
  S->LineMax = LineMax;
  S->Run = Run;
  UINTN LineStart = 0;
  for (UINTN I = 0; I < Size; I++) {
    if (Data[I] != '\r' && Data[I] != '\n') {
      continue;
    }
    UINTN LineEnd = I;
    if (I + 1 < Size && Data[I + 1] == '\n') {
      I++;
    }
    EFI_STATUS Status = ParseLine(S, LineStart, LineEnd);
    if (Status != EFI_SUCCESS) {
      return Status;
    }
    LineStart = I + 1;
  }
  return EFI_SUCCESS;
}

// Boot order and group order lines: the value text split at blanks into the
// arguments of the command-line form (':First', 'Second', ...).
int SetLineToBootOrder(UINTN LineBegin, UINTN LineEnd, UINT8 *FileBuffer, const SPECIAL_NAME *Order) {
  if (LineEnd <= LineBegin) {
    return 0;
  }
  bool IsBootOrder = Order == &mSpecialNames[SPECIAL_BOOT_ORDER];
  CHAR8 Text[SPECIAL_TEXT_MAX + 1];
  size_t Length = LineEnd - LineBegin < SPECIAL_TEXT_MAX ? LineEnd - LineBegin : SPECIAL_TEXT_MAX;
  memcpy(Text, FileBuffer + LineBegin, Length);
  Text[Length] = '\0';
  if (memchr(Text, ' ', Length) == NULL) {
    return 0;
  }
  PoolPtr<CHAR8> Strings((CHAR8 *)AllocateZeroPool(BOOT_ARGUMENTS_MAX * (BOOT_ARGUMENT_MAX + 1)));
  PoolPtr<char *> Argv((char **)AllocateZeroPool(BOOT_ARGUMENTS_MAX * sizeof(char *)));
  if (!Strings || !Argv) {
    puts("Allocate memory failed");
    return KEL_ALLOCATION_FAILED;
  }
  UINTN Count = 0;
  for (size_t Start = 0; Start <= Length && Count < BOOT_ARGUMENTS_MAX;) {
    const CHAR8 *Blank = (const CHAR8 *)memchr(Text + Start, ' ', Length - Start);
    size_t End = Blank != NULL ? (size_t)(Blank - Text) : Length;
    size_t TokenLength = End - Start;
    if (TokenLength >= 2) {
      if (Blank == NULL && !IsBootOrder) {
        TokenLength--; // the ';' that closes a group order line
      }
      CHAR8 *Argument = Strings.get() + Count * (BOOT_ARGUMENT_MAX + 1);
      snprintf(Argument, BOOT_ARGUMENT_MAX + 1, "%s%.*s", Count == 0 ? ":" : "", (int)TokenLength, Text + Start);
      Argv.get()[Count++] = Argument;
    }
    Start = End + 1;
  }
  // A boot order line without a number would delete the boot order; the
  // writer needs at least one argument.
  if (Count == 0 && IsBootOrder) {
    return 0;
  }
  return Order->WriteOrder(Argv.get(), 0, Count, 0);
}

int SetLineToLanguage(UINTN LineBegin, UINTN LineEnd, UINT8 *FileBuffer) {
  CHAR8 Language[SPECIAL_TEXT_MAX + 1];
  size_t Length = 0;
  for (UINTN I = LineBegin; I < LineEnd && Length < SPECIAL_TEXT_MAX; I++) {
    CHAR8 C = (CHAR8)FileBuffer[I];
    if (C == ';' || C == ' ') {
      break;
    }
    Language[Length++] = C;
  }
  Language[Length] = '\0';
  return WritePlatformLang(Language, 0);
}
