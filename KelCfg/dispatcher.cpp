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
#include "setup_values.h"
#include "special_names.h"

#define UPDATE_VALUE_SIZE 4096

// The guard in front of every command that writes. True when the command may
// go on; Rc then holds 0 or the tolerated "unsupported" answer.
static bool FlashLockGuard(EFI_STATUS *Rc) {
  UINTN LockStatus = 0;
  *Rc = FlashLockSts(&LockStatus);
  if (*Rc != EFI_SUCCESS && *Rc != EFI_UNSUPPORTED) {
    puts("Get flash lock status fail");
    return false;
  }
  if (LockStatus != 0) {
    puts("Flash is locked, please unlock first");
    *Rc = EFI_ABORTED;
    return false;
  }
  return true;
}

static EFI_STATUS RunSingle(const char *Word) {
  EFI_STATUS Rc = EFI_SUCCESS;
  bool LockCommands = gVendorType != VENDOR_TYPE_WITHOUT_LOCK;
  if (strcmp(Word, "-v") == 0) {
    PrintVerion();
  } else if (strcmp(Word, "-h") == 0) {
    PrintHelp();
  } else if (strcmp(Word, "-dump") == 0) {
    if (init() != 0) {
      puts("Init failed");
    } else {
      Rc = DumpAllVariable();
    }
  } else if (LockCommands && strcmp(Word, "-lock") == 0) {
    Rc = FlashLock();
    puts(Rc == EFI_SUCCESS ? "Flash Locked" : "Lock flash failed");
  } else if (LockCommands && strcmp(Word, "-unlock") == 0) {
    Rc = FlashUnlock();
    puts(Rc == EFI_SUCCESS ? "Flash UnLocked" : "Unlock flash failed");
  } else if (strcmp(Word, "-setdefault") == 0) {
    if (FlashLockGuard(&Rc)) {
      if (init() != 0) {
        puts("Init failed");
      } else {
        Rc = SetAllVariableDefault();
      }
    }
  } else {
    puts("Not support parameter!");
    Rc = KEL_NOT_SUPPORTED_PARAMETER;
  }
  return Rc;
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

// Reads one of the special names; false when Name is none of them.
static bool ReadSpecial(const char *Name, EFI_STATUS *Rc) {
  const SPECIAL_NAME *Special = SpecialRead(Name);
  if (Special == NULL) {
    return false;
  }
  PoolPtr<char> Result((char *)AllocateZeroPool(Special->TextSize));
  if (!Result) {
    puts("Allocate buffer failed");
    *Rc = KEL_ALLOCATION_FAILED;
    return true;
  }
  Special->Read(Result.get(), 1);
  return true;
}

static EFI_STATUS ReadItems(int argc, char **argv, UPDATE_VALUE_PARAMETER *UpdateValue) {
  EFI_STATUS Rc = EFI_SUCCESS;
  puts("Start Get value");
  for (UINT32 Index = 2; Index < (UINT32)argc && Rc == EFI_SUCCESS; Index++) {
    if (ReadSpecial(argv[Index], &Rc)) {
      continue;
    }
    memset(UpdateValue, 0, sizeof *UpdateValue);
    size_t Length = strlen(argv[Index]);
    memcpy(UpdateValue->NameString, argv[Index], Length < NAME_STRING_SIZE ? Length : NAME_STRING_SIZE);
    Rc = GetVariableValue(UpdateValue);
  }
  return Rc;
}

// Writes one of the special names from the argument at Index, which holds a
// ':'; gives the position routing resumes at.
static UINT32 WriteSpecial(const SPECIAL_NAME *Special, int argc, char **argv, UINT32 Index) {
  if (!IsSpecialOrder(Special)) {
    Special->WriteText(strchr(argv[Index], ':') + 1, 1);
    return Index + 1;
  }
  UINT32 Next = GroupEnd(argc, argv, Index);
  Special->WriteOrder(argv, Index, Next, 1);
  return Next;
}

static EFI_STATUS WriteItems(int argc, char **argv, UPDATE_VALUE_PARAMETER *UpdateValue) {
  EFI_STATUS Rc = EFI_SUCCESS;
  if (!FlashLockGuard(&Rc)) {
    return Rc;
  }
  UINT32 Index = 2;
  while (Index < (UINT32)argc) {
    const char *Arg = argv[Index];
    UINT32 Next = Index + 1;
    const SPECIAL_NAME *Special = NULL;
    if (strcmp(Arg, "admin_password") == 0) {
      SetPassword(0);
    } else if (strcmp(Arg, "poweron_password") == 0) {
      SetPassword(1);
    } else if (strchr(Arg, ':') == NULL) {
      printf("%s format error\n", Arg);
    } else if ((Special = SpecialWrite(Arg)) != NULL) {
      Next = WriteSpecial(Special, argc, argv, Index);
    } else {
      Next = GroupEnd(argc, argv, Index);
      Rc = WriteItemArgument(argv, Index, Next, UpdateValue);
      if (Rc != EFI_SUCCESS) {
        return Rc;
      }
    }
    Index = Next;
  }
  return Rc;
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

static EFI_STATUS RunWithArguments(int argc, char **argv, UINT8 **UpdateValue) {
  *UpdateValue = (UINT8 *)AllocateZeroPool(UPDATE_VALUE_SIZE);
  if (*UpdateValue == NULL) {
    puts("Allocate buffer failed");
    return KEL_ALLOCATION_FAILED;
  }
  UPDATE_VALUE_PARAMETER *Record = (UPDATE_VALUE_PARAMETER *)*UpdateValue;
  const char *Word = argv[1];
  if (strcmp(Word, "-r") == 0) {
    return ReadItems(argc, argv, Record);
  }
  if (strcmp(Word, "-w") == 0) {
    return WriteItems(argc, argv, Record);
  }
  if (strcmp(Word, "-rf") == 0) {
    return ReadFile(argc, argv);
  }
  if (strcmp(Word, "-wf") == 0) {
    EFI_STATUS Rc = EFI_SUCCESS;
    if (FlashLockGuard(&Rc)) {
      Rc = SetVariableValueGroup(argv[2]);
    }
    return Rc;
  }
  puts("Not support parameter!");
  return KEL_NOT_SUPPORTED_PARAMETER;
}

int KelCfgMain(int argc, char **argv) {
  EFI_STATUS Rc = EFI_SUCCESS;
  UINT8 *UpdateValue = NULL;

  if (gSmiFlashDataMapped == MAP_FAILED) {
    int Status = SetupSMICommunication();
    if (Status != 0) {
      Rc = (EFI_STATUS)(INT64)Status;
    }
  }
  if (Rc == EFI_SUCCESS) {
    if (argc > 2 && init() != 0) {
      puts("Init failed");
    } else if (argc <= 1) {
      PrintHelp();
    } else if (argc == 2) {
      Rc = RunSingle(argv[1]);
    } else {
      Rc = RunWithArguments(argc, argv, &UpdateValue);
    }
  }

  FreePool(UpdateValue);
  CloseSMICommunication();
  FreeCatalogue();
  if (Rc != EFI_SUCCESS) {
    puts("\nKelCfg process Failed!");
  }
  fflush(stdout);
  return (int)Rc;
}
