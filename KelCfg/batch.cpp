// The batch read (-rf) and batch write (-wf) of configuration files.
#include "batch.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "baselibs.h"
#include "boot_order.h"
#include "catalogue.h"
#include "channel.h"
#include "config_parser.h"
#include "language.h"
#include "option_display.h"
#include "pool.h"
#include "setup_values.h"
#include "special_names.h"

#define RECORD_SIZE sizeof(UPDATE_VALUE_PARAMETER)

// Where the batch read writes: the output file, or standard output. The first
// write error is kept, so that a full disk is not reported as success.
typedef struct {
  FILE *File;
  int Error;
} BATCH_OUTPUT;

static void Emit(BATCH_OUTPUT *Out, const char *Format, ...) __attribute__((format(printf, 2, 3)));

static void Emit(BATCH_OUTPUT *Out, const char *Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  if (Out->File == NULL) {
    vprintf(Format, Arguments);
  } else if (vfprintf(Out->File, Format, Arguments) < 0 && Out->Error == 0) {
    Out->Error = errno != 0 ? errno : EIO;
  }
  va_end(Arguments);
}

// Closes the output file; false with the reason printed when what was
// written did not all reach it.
static bool CloseOutput(BATCH_OUTPUT *Out, const CHAR8 *OutFile) {
  if (Out->File == NULL) {
    return true;
  }
  if (fflush(Out->File) != 0 && Out->Error == 0) {
    Out->Error = errno;
  }
  if (fclose(Out->File) != 0 && Out->Error == 0) {
    Out->Error = errno;
  }
  Out->File = NULL;
  if (Out->Error != 0) {
    printf("Cannot write output file %s: %s\n", OutFile, strerror(Out->Error));
    return false;
  }
  return true;
}

typedef struct {
  UINT8 *Requests;   // the records of the read-mode parse
  UINT8 *Answers;    // the same records with the current values
  UINT32 BufferSize; // bytes of records in both
  const CHAR8 *KeptText;
  CHAR8 *ListText;
  UINT64 Elements[256];
} BATCH_ENTRIES;

// One entry per item line, in input order. The structure is taken from the
// request records the parser built (trusted); only the values come from the
// firmware's answer.
static void WriteItemEntries(BATCH_ENTRIES *E, BATCH_OUTPUT *Out) {
  UINT32 Offset = 0;
  while (Offset + RECORD_SIZE <= E->BufferSize && E->Answers[Offset] != '\0') {
    UPDATE_VALUE_PARAMETER *Request = (UPDATE_VALUE_PARAMETER *)(E->Requests + Offset);
    int Index = FindNameAddress(Request->NameString);
    if (Index < 0) {
      break; // cannot happen: the parser kept only catalogue names
    }
    const OPTIONS_DATA *Option = OptionsSplit[Index];
    UINT32 Count = 1;
    if (Option->OpCode == OPTION_OPCODE_ORDERED_LIST) {
      Count = Option->Count > 1 ? (UINT32)Option->Count - 1 : 1;
      if (Offset + Count * RECORD_SIZE > E->BufferSize) {
        break;
      }
      for (UINT32 K = 0; K < Count; K++) {
        UPDATE_VALUE_PARAMETER *Answer = (UPDATE_VALUE_PARAMETER *)(E->Answers + Offset + K * RECORD_SIZE);
        E->Elements[K] = Answer->ModifyValue;
      }
      E->ListText[0] = '\0';
      PrintOrderedList((UPDATE_VALUE_PARAMETER *)(E->Requests + Offset + (Count - 1) * RECORD_SIZE), (UINT32)Index,
                       E->Elements, E->ListText);
      Emit(Out, "%s", E->ListText);
    } else {
      UPDATE_VALUE_PARAMETER *Answer = (UPDATE_VALUE_PARAMETER *)(E->Answers + Offset);
      Emit(Out, "%s = 0x%llX;%s\n", Request->NameString, (unsigned long long)Answer->ModifyValue, E->KeptText);
    }
    E->KeptText += strlen(E->KeptText) + 1;
    Offset += Count * RECORD_SIZE;
  }
}

// "PlatformLang = Language;(Codes)", as a file line reads it back.
static void WriteLanguageText(BATCH_OUTPUT *Out, char *LanguageText) {
  memset(LanguageText, 0, LANGUAGE_TEXT_SIZE);
  ReadPlatformLang(LanguageText, 0);
  Emit(Out, "PlatformLang = %s;(", LanguageText);
  memset(LanguageText, 0, LANGUAGE_TEXT_SIZE);
  ReadPlatformLangSupport(LanguageText, 0);
  Emit(Out, "%s)\n", LanguageText);
}

// The special texts, each once, in the table's order whatever their places
// in the input. Their results are not looked at.
static EFI_STATUS WriteSpecialTexts(BATCH_OUTPUT *Out) {
  PoolPtr<char> BootText((char *)AllocateZeroPool(BOOT_ORDER_TEXT_SIZE));
  PoolPtr<char> LanguageText((char *)AllocateZeroPool(LANGUAGE_TEXT_SIZE));
  if (!BootText || !LanguageText) {
    puts("Allocate memory failed");
    return KEL_ALLOCATION_FAILED;
  }
  for (const SPECIAL_NAME &Special : mSpecialNames) {
    if (Special.BatchRead == NULL || *Special.BatchRead == 0) {
      continue;
    }
    if (!IsSpecialOrder(&Special)) {
      WriteLanguageText(Out, LanguageText.get());
      continue;
    }
    memset(BootText.get(), 0, BOOT_ORDER_TEXT_SIZE);
    Special.Read(BootText.get(), Out->File == NULL ? 1 : 0);
    if (Out->File != NULL) {
      Emit(Out, "%s", BootText.get());
    }
  }
  return EFI_SUCCESS;
}

// Parses the input, makes the one batch query and writes every entry.
// Returns the run's result as the batch read defines it.
static EFI_STATUS ReadAndWriteEntries(UINT8 *Data, UINT32 Size, UINT8 *Requests, UINT8 *KeptTexts,
                                      BATCH_OUTPUT *Out) {
  BATCH_ENTRIES Entries = {};
  EFI_STATUS Status = ReadFileToBuffer(Data, Size, 0, Requests, &Entries.BufferSize, KeptTexts);
  if (Status != EFI_SUCCESS) {
    puts("Parse input config file fail");
    return Status;
  }
  PoolPtr<UINT8> Answers((UINT8 *)AllocateZeroPool(ConfigRecordBufferSize() + 1));
  PoolPtr<CHAR8> ListText((CHAR8 *)AllocateZeroPool(ORDERED_LIST_TEXT_SIZE));
  if (!Answers || !ListText) {
    puts("Allocate memory failed");
    return KEL_ALLOCATION_FAILED;
  }
  EFI_STATUS QueryStatus = SmiGetVariableValue(Requests, Entries.BufferSize, Answers.get());
  EFI_STATUS Result = gSmiFlashDataMapped->ReturnCode;
  if (QueryStatus != EFI_SUCCESS) {
    puts("Get value failed");
    if (Result == EFI_SUCCESS) {
      Result = QueryStatus;
    }
  } else {
    Entries.Requests = Requests;
    Entries.Answers = Answers.get();
    Entries.KeptText = (const CHAR8 *)KeptTexts;
    Entries.ListText = ListText.get();
    WriteItemEntries(&Entries, Out);
  }
  Status = WriteSpecialTexts(Out);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  return QueryStatus != EFI_SUCCESS ? Result : gSmiFlashDataMapped->ReturnCode;
}

EFI_STATUS GetVariableValueGroup(CHAR8 *InFile, CHAR8 *OutFile) {
  UINT32 Size = 0;
  PoolPtr<UINT8> Data(LibReadFile(InFile, &Size, NULL));
  if (!Data) {
    return KEL_FILE_FAILED;
  }
  PoolPtr<UINT8> Requests((UINT8 *)AllocateZeroPool(ConfigRecordBufferSize()));
  PoolPtr<UINT8> KeptTexts((UINT8 *)AllocateZeroPool(ConfigKeptTextSize(Size)));
  if (!Requests || !KeptTexts) {
    puts("Allocate memory failed");
    return KEL_ALLOCATION_FAILED;
  }
  BATCH_OUTPUT Out = {NULL, 0};
  if (OutFile != NULL) {
    Out.File = fopen(OutFile, "w+");
    if (Out.File == NULL) {
      printf("Cannot open output file %s: %s\n", OutFile, strerror(errno));
      return KEL_FILE_FAILED;
    }
  }
  EFI_STATUS Status = ReadAndWriteEntries(Data.get(), Size, Requests.get(), KeptTexts.get(), &Out);
  if (!CloseOutput(&Out, OutFile) && Status == EFI_SUCCESS) {
    Status = KEL_FILE_FAILED;
  }
  return Status;
}

EFI_STATUS SetVariableValueGroup(CHAR8 *InFile) {
  UINT32 Size = 0;
  PoolPtr<UINT8> Data(LibReadFile(InFile, &Size, NULL));
  if (!Data) {
    return KEL_FILE_FAILED;
  }
  PoolPtr<UINT8> Records((UINT8 *)AllocateZeroPool(ConfigRecordBufferSize()));
  if (!Records) {
    puts("Allocate memory failed");
    return KEL_ALLOCATION_FAILED;
  }
  UINT32 BufferSize = 0;
  EFI_STATUS Status = ReadFileToBuffer(Data.get(), Size, 1, Records.get(), &BufferSize, NULL);
  if (Status != EFI_SUCCESS) {
    puts("Parse input config file fail");
    return Status;
  }
  return SetAllVariableValue((UPDATE_VALUE_PARAMETER *)Records.get(), BufferSize);
}
