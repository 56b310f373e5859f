// SPDX-License-Identifier: MIT
// The command dispatcher: tells the command form from the argument count and
// the command word, routes it, and turns the run's status into the exit status.
#include "dispatcher.h"

#include <stdio.h>
#include <string.h>
#include <sys/mman.h>

#include "batch.h"
#include "catalogue.h"
#include "channel.h"
#include "dump_defaults.h"
#include "flash_lock.h"
#include "help.h"
#include "passwords.h"
#include "pool.h"
#include "run_status.h"
#include "setup_values.h"
#include "special_names.h"

#define UPDATE_VALUE_SIZE 4096

// The guard in front of every command that writes. True when the command may
// go on; the run then holds 0 or the tolerated "unsupported" answer, which
// the command's own result may still replace.
static bool FlashLockGuard(RUN_STATUS *Run) {
  UINTN LockStatus = 0;
  EFI_STATUS Rc = FlashLockSts(&LockStatus);
  if (Rc != EFI_SUCCESS && Rc != EFI_UNSUPPORTED) {
    puts("Get flash lock status fail");
    RunStatusSet(Run, Rc);
    return false;
  }
  if (LockStatus != 0) {
    puts("Flash is locked, please unlock first");
    RunStatusSet(Run, EFI_ABORTED);
    return false;
  }
  // Not a failure: the guard is the command's first request, and the
  // command's own result replaces it.
  Run->Status = Rc;
  return true;
}

// Loads the catalogue; a failure's status is the failing step's.
static bool LoadCatalogue(RUN_STATUS *Run) {
  int Status = init();
  if (Status != 0) {
    puts("Init failed");
    RunStatusFail(Run, (EFI_STATUS)(INT64)Status);
    return false;
  }
  return true;
}

static void RunSingle(const char *Word, RUN_STATUS *Run) {
  bool LockCommands = gVendorType != VENDOR_TYPE_WITHOUT_LOCK;
  if (strcmp(Word, "-v") == 0) {
    PrintVerion();
  } else if (strcmp(Word, "-h") == 0) {
    PrintHelp();
  } else if (strcmp(Word, "-dump") == 0) {
    if (LoadCatalogue(Run)) {
      RunStatusSet(Run, DumpAllVariable());
    }
  } else if (LockCommands && strcmp(Word, "-lock") == 0) {
    EFI_STATUS Rc = FlashLock();
    puts(Rc == EFI_SUCCESS ? "Flash Locked" : "Lock flash failed");
    RunStatusSet(Run, Rc);
  } else if (LockCommands && strcmp(Word, "-unlock") == 0) {
    EFI_STATUS Rc = FlashUnlock();
    puts(Rc == EFI_SUCCESS ? "Flash UnLocked" : "Unlock flash failed");
    RunStatusSet(Run, Rc);
  } else if (strcmp(Word, "-setdefault") == 0) {
    if (FlashLockGuard(Run) && LoadCatalogue(Run)) {
      RunStatusSet(Run, SetAllVariableDefault());
    }
  } else {
    puts("Not support parameter!");
    RunStatusSet(Run, KEL_NOT_SUPPORTED_PARAMETER);
  }
}

// One past the last argument that belongs to the keyed argument at Index:
// every directly following argument without a ':'.
static UINT32 GroupEnd(int argc, char **argv, UINT32 Index) {
  UINT32 IndexI = Index + 1;
  while (IndexI < (UINT32)argc && strchr(argv[IndexI], ':') == NULL) {
    IndexI++;
  }
  return IndexI;
}

// Reads one of the special names into a buffer of its own. False when the
// buffer cannot be had, which ends the command.
static bool ReadSpecial(const SPECIAL_NAME *Special, RUN_STATUS *Run) {
  PoolPtr<char> Result((char *)AllocateZeroPool(Special->TextSize));
  if (!Result) {
    puts("Allocate buffer failed");
    RunStatusFail(Run, KEL_ALLOCATION_FAILED);
    return false;
  }
  RunStatusFail(Run, (EFI_STATUS)ReadSpecialText(Special, Result.get(), 1));
  return true;
}

static void ReadItems(int argc, char **argv, UPDATE_VALUE_PARAMETER *UpdateValue, RUN_STATUS *Run) {
  puts("Start Get value");
  for (UINT32 Index = 2; Index < (UINT32)argc; Index++) {
    const SPECIAL_NAME *Special = SpecialRead(argv[Index]);
    if (Special != NULL) {
      if (!ReadSpecial(Special, Run)) {
        return;
      }
      continue;
    }
    memset(UpdateValue, 0, sizeof *UpdateValue);
    size_t Length = strlen(argv[Index]);
    memcpy(UpdateValue->NameString, argv[Index], Length < NAME_STRING_SIZE ? Length : NAME_STRING_SIZE);
    EFI_STATUS Rc = GetVariableValue(UpdateValue);
    RunStatusSet(Run, Rc);
    if (Rc != EFI_SUCCESS) {
      return;
    }
  }
}

// Writes one of the special names from the argument at Index, which holds a
// ':'; gives the position routing resumes at.
static UINT32 WriteSpecial(const SPECIAL_NAME *Special, int argc, char **argv, UINT32 Index, RUN_STATUS *Run) {
  if (!IsSpecialOrder(Special)) {
    RunStatusFail(Run, (EFI_STATUS)Special->WriteText(strchr(argv[Index], ':') + 1, 1));
    return Index + 1;
  }
  UINT32 Next = GroupEnd(argc, argv, Index);
  RunStatusFail(Run, (EFI_STATUS)Special->WriteOrder(argv, Index, Next, 1));
  return Next;
}

static void WriteItems(int argc, char **argv, UPDATE_VALUE_PARAMETER *UpdateValue, RUN_STATUS *Run) {
  if (!FlashLockGuard(Run)) {
    return;
  }
  UINT32 Index = 2;
  while (Index < (UINT32)argc) {
    const char *Arg = argv[Index];
    UINT32 Next = Index + 1;
    const SPECIAL_NAME *Special = NULL;
    if (strcmp(Arg, "admin_password") == 0) {
      RunStatusFail(Run, SetPassword(0));
    } else if (strcmp(Arg, "poweron_password") == 0) {
      RunStatusFail(Run, SetPassword(1));
    } else if (strchr(Arg, ':') == NULL) {
      printf("%s format error\n", Arg);
    } else if ((Special = SpecialWrite(Arg)) != NULL) {
      Next = WriteSpecial(Special, argc, argv, Index, Run);
    } else {
      Next = GroupEnd(argc, argv, Index);
      EFI_STATUS Rc = WriteItemArgument(argv, Index, Next, UpdateValue);
      RunStatusSet(Run, Rc);
      if (Rc != EFI_SUCCESS) {
        return;
      }
    }
    Index = Next;
  }
}

static EFI_STATUS ReadFile(int argc, char **argv) {
  CHAR8 *InFile = NULL;
  CHAR8 *OutFile = NULL;
  if (argc == 3) {
    InFile = argv[2];
  } else if (argc == 5 && strcmp(argv[3], "-o") == 0) {
    InFile = argv[2];
    OutFile = argv[4];
  } else {
    puts("Input paramter not support");
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Rc = GetVariableValueGroup(InFile, OutFile);
  if (OutFile != NULL) {
    puts(Rc == EFI_SUCCESS ? "GetVariableValueGroup success" : "GetVariableValueGroup failed");
  }
  return Rc;
}

static void RunWithArguments(int argc, char **argv, UINT8 **UpdateValue, RUN_STATUS *Run) {
  *UpdateValue = (UINT8 *)AllocateZeroPool(UPDATE_VALUE_SIZE);
  if (*UpdateValue == NULL) {
    puts("Allocate buffer failed");
    RunStatusSet(Run, KEL_ALLOCATION_FAILED);
    return;
  }
  UPDATE_VALUE_PARAMETER *Record = (UPDATE_VALUE_PARAMETER *)*UpdateValue;
  const char *Word = argv[1];
  if (strcmp(Word, "-r") == 0) {
    ReadItems(argc, argv, Record, Run);
  } else if (strcmp(Word, "-w") == 0) {
    WriteItems(argc, argv, Record, Run);
  } else if (strcmp(Word, "-rf") == 0) {
    RunStatusSet(Run, ReadFile(argc, argv));
  } else if (strcmp(Word, "-wf") == 0) {
    if (FlashLockGuard(Run)) {
      RunStatusSet(Run, SetVariableValueGroup(argv[2]));
    }
  } else {
    puts("Not support parameter!");
    RunStatusSet(Run, KEL_NOT_SUPPORTED_PARAMETER);
  }
}

// A run starts from what a fresh process holds, so that one process may run
// the tool again and again (kelsim run and try, the fuzz targets, the tests'
// sweeps, the benchmarks). The end of a run closes the channel and frees the
// catalogue; these are what it leaves as they were.
static void StartAsAFreshProcess(void) {
  gMemoryAddress = 0;
  gMemorySize = 0;
  gVendorType = 0;
  for (const SPECIAL_NAME &Special : mSpecialNames) {
    if (Special.BatchRead != NULL) *Special.BatchRead = 0;
  }
  clearerr(stdin);
}

int KelCfgMain(int argc, char **argv) {
  RUN_STATUS Run = RUN_STATUS_START;
  UINT8 *UpdateValue = NULL;

  StartAsAFreshProcess();
  if (gSmiFlashDataMapped == MAP_FAILED) {
    int Status = SetupSMICommunication();
    RunStatusFail(&Run, (EFI_STATUS)(INT64)Status);
  }
  // With more than the command word the catalogue is loaded before routing.
  if (!Run.Failed && (argc <= 2 || LoadCatalogue(&Run))) {
    if (argc <= 1) {
      PrintHelp();
    } else if (argc == 2) {
      RunSingle(argv[1], &Run);
    } else {
      RunWithArguments(argc, argv, &UpdateValue, &Run);
    }
  }

  FreePool(UpdateValue);
  CloseSMICommunication();
  FreeCatalogue();
  if (Run.Status != EFI_SUCCESS) {
    puts("\nKelCfg process Failed!");
  }
  fflush(stdout);
  return RunExitStatus(Run.Status);
}
