// SPDX-License-Identifier: MIT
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
#include "run_status.h"
#include "setup_values.h"
#include "special_names.h"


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
  UINT64 Elements[256];
} BATCH_ENTRIES;

// One entry per item line, in input order. The structure is taken from the
// request records the parser built (trusted); only the values come from the
// firmware's answer, whose names have been checked against them. A list
// whose text cannot be had is left out whole and fails the read.
static EFI_STATUS WriteItemEntries(BATCH_ENTRIES *E, BATCH_OUTPUT *Out) {
  EFI_STATUS Status = EFI_SUCCESS;
  UINT32 Offset = 0;
  while (Offset + RECORD_SIZE <= E->BufferSize) {
    UPDATE_VALUE_PARAMETER *Request = (UPDATE_VALUE_PARAMETER *)(E->Requests + Offset);
    int Index = FindNameAddress(Request->NameString);
    if (Index < 0) {
      break; // cannot happen: the parser kept only catalogue names
    }
    const OPTIONS_DATA *Option = OptionsSplit[Index];
    UINT32 Count = RecordsOfItem(Option);
    if (Count == 0) {
      break; // cannot happen: the parser asks for no list without elements
    }
    if (Option->OpCode == OPTION_OPCODE_ORDERED_LIST) {
      if (Offset + Count * RECORD_SIZE > E->BufferSize) {
        break;
      }
      for (UINT32 K = 0; K < Count; K++) {
        UPDATE_VALUE_PARAMETER *Answer = (UPDATE_VALUE_PARAMETER *)(E->Answers + Offset + K * RECORD_SIZE);
        E->Elements[K] = Answer->ModifyValue;
      }
      PoolPtr<CHAR8> ListText;
      EFI_STATUS Shown = NewOrderedListText(Request, (UINT32)Index, E->Elements, ListText);
      if (Shown == KEL_ALLOCATION_FAILED) {
        puts("Allocate memory failed");
      }
      if (Shown == EFI_SUCCESS) {
        Emit(Out, "%s", ListText.get());
      } else if (Status == EFI_SUCCESS) {
        Status = Shown;
      }
    } else {
      UPDATE_VALUE_PARAMETER *Answer = (UPDATE_VALUE_PARAMETER *)(E->Answers + Offset);
      Emit(Out, "%s = 0x%llX;%s\n", Request->NameString, (unsigned long long)Answer->ModifyValue, E->KeptText);
    }
    E->KeptText += strlen(E->KeptText) + 1;
    Offset += Count * RECORD_SIZE;
  }
  return Status;
}

// "PlatformLang = Language;(Codes)", as a file line reads it back; nothing
// when either cannot be read.
static int WriteLanguageText(BATCH_OUTPUT *Out, char *Language, char *Codes) {
  memset(Language, 0, LANGUAGE_TEXT_SIZE);
  memset(Codes, 0, LANGUAGE_TEXT_SIZE);
  int Status = ReadSpecialText(&mSpecialNames[SPECIAL_PLATFORM_LANG], Language, 0);
  if (Status == 0) {
    Status = ReadSpecialText(&mSpecialNames[SPECIAL_PLATFORM_LANG_CODES], Codes, 0);
  }
  if (Status == 0) {
    Emit(Out, "PlatformLang = %s;(%s)\n", Language, Codes);
  }
  return Status;
}

// The special texts, each once, in the table's order whatever their places
// in the input. A text whose read failed is left out whole, so that no torn
// line reaches the file, and fails the read. True when a text was read.
static bool WriteSpecialTexts(BATCH_OUTPUT *Out, RUN_STATUS *Run) {
  PoolPtr<char> BootText((char *)AllocateZeroPool(BOOT_ORDER_TEXT_SIZE));
  PoolPtr<char> Language((char *)AllocateZeroPool(LANGUAGE_TEXT_SIZE));
  PoolPtr<char> Codes((char *)AllocateZeroPool(LANGUAGE_TEXT_SIZE));
  if (!BootText || !Language || !Codes) {
    puts("Allocate memory failed");
    RunStatusFail(Run, KEL_ALLOCATION_FAILED);
    return false;
  }
  bool Read = false;
  for (const SPECIAL_NAME &Special : mSpecialNames) {
    if (Special.BatchRead == NULL || *Special.BatchRead == 0) {
      continue;
    }
    Read = true;
    if (!IsSpecialOrder(&Special)) {
      RunStatusFail(Run, (EFI_STATUS)WriteLanguageText(Out, Language.get(), Codes.get()));
      continue;
    }
    memset(BootText.get(), 0, BOOT_ORDER_TEXT_SIZE);
    int Status = ReadSpecialText(&Special, BootText.get(), Out->File == NULL ? 1 : 0);
    RunStatusFail(Run, (EFI_STATUS)Status);
    if (Status == 0 && Out->File != NULL) {
      Emit(Out, "%s", BootText.get());
    }
  }
  return Read;
}

// Parses the input, makes the one batch query and writes every entry.
// Returns the run's result as the batch read defines it: the first failure,
// else what the firmware answered the last request.
static EFI_STATUS ReadAndWriteEntries(UINT8 *Data, UINT32 Size, UINT8 *Requests, UINT8 *KeptTexts, BATCH_OUTPUT *Out) {
  BATCH_ENTRIES Entries = {};
  EFI_STATUS Status = ReadFileToBuffer(Data, Size, 0, Requests, &Entries.BufferSize, KeptTexts, NULL);
  if (Status != EFI_SUCCESS) {
    puts("Parse input config file fail");
    return Status;
  }
  PoolPtr<UINT8> Answers((UINT8 *)AllocateZeroPool(ConfigRecordBufferSize() + 1));
  if (!Answers) {
    puts("Allocate memory failed");
    return KEL_ALLOCATION_FAILED;
  }
  RUN_STATUS Run = RUN_STATUS_START;
  Status = SmiGetVariableValue(Requests, Entries.BufferSize, Answers.get());
  EFI_STATUS Answered = gSmiFlashDataMapped->ReturnCode;
  if (Status == EFI_SUCCESS) {
    Status = CheckAnswerNames((const UPDATE_VALUE_PARAMETER *)Requests, (const UPDATE_VALUE_PARAMETER *)Answers.get(),
                              Entries.BufferSize / RECORD_SIZE);
  }
  if (Status != EFI_SUCCESS) {
    puts("Get value failed");
    RunStatusSet(&Run, Answered != EFI_SUCCESS ? Answered : Status);
  } else {
    Entries.Requests = Requests;
    Entries.Answers = Answers.get();
    Entries.KeptText = (const CHAR8 *)KeptTexts;
    RunStatusFail(&Run, WriteItemEntries(&Entries, Out));
  }
  // The last answer is the run's only when it is the batch query's: a
  // special text's read has given its own result, and its last answer may
  // be the "not found" of a boot option that is gone, which is no failure.
  if (!WriteSpecialTexts(Out, &Run)) {
    RunStatusSet(&Run, gSmiFlashDataMapped->ReturnCode);
  }
  return Run.Status;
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
  // The special lines take effect during the parse; one that failed fails
  // the run, whatever follows.
  RUN_STATUS Run = RUN_STATUS_START;
  UINT32 BufferSize = 0;
  EFI_STATUS Status = ReadFileToBuffer(Data.get(), Size, 1, Records.get(), &BufferSize, NULL, &Run);
  if (Status != EFI_SUCCESS) {
    puts("Parse input config file fail");
    RunStatusSet(&Run, Status);
    return Run.Status;
  }
  RunStatusSet(&Run, SetAllVariableValue((UPDATE_VALUE_PARAMETER *)Records.get(), BufferSize));
  return Run.Status;
}
