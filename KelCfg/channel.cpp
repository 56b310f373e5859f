// SPDX-License-Identifier: MIT
// Opening and closing the firmware channel, and the area fetch primitives.
#include "channel.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "baselibs.h"
#include "platform.h"
#include "pool.h"
#include "run_lock.h"

#define CHUNK_SIZE 4096
#define PAGE_4K 4096u
// The largest mailbox whose mapping, with the part of a page before it, has
// a length an int holds.
#define MAILBOX_SIZE_MAX (0x7FFFFFFFu - (PAGE_4K - 1))

SMI_FLASH_DATA *gSmiFlashDataMapped = (SMI_FLASH_DATA *)MAP_FAILED;
int gSmiFlashDataSizeMapped = 0;
int gMmapFd = -1;
UINT16 gSwSmiPort = 0;
UINT32 gMemoryAddress = 0;
UINT32 gMemorySize = 0;
UINT8 gVendorType = 0;

// Start of the mapping that holds the mailbox (the mailbox itself may sit
// inside its first page).
static void *mMailboxMapping = MAP_FAILED;

static int FindToolTable(SMBIOS_KELTOOL_TABLE **Table) {
  *Table = (SMBIOS_KELTOOL_TABLE *)AllocateZeroPool(sizeof(SMBIOS_KELTOOL_TABLE));
  if (*Table == NULL) {
    puts("Allocate buffer fail");
    return KEL_ALLOCATION_FAILED;
  }
  EFI_STATUS Status = GetKelSmbiosTable(*Table);
  if (Status == EFI_OUT_OF_RESOURCES) {
    puts("Allocate buffer fail");
    return KEL_ALLOCATION_FAILED;
  }
  if (Status != EFI_SUCCESS) {
    puts("Not Found Smbios Keltool table");
    return (int)(UINT32)Status;
  }
  if ((*Table)->Version.KelCfgVersion > 1) {
    puts("BIOS related tool version not match");
    printf("BIOS tool version:%x;Tool version:%x;Tools -v version:V%d.%d\n", (*Table)->Version.KelCfgVersion, 1,
           KELCFG_VERSION_MAJOR, KELCFG_VERSION_MINOR);
    return KEL_VERSION_MISMATCH;
  }
  return 0;
}

static int MapMailbox(void) {
  // A region smaller than the request record would let every request run
  // past the end of what the firmware reserved.
  if (gMemorySize < sizeof(SMI_FLASH_DATA)) {
    printf("Mailbox size %u is smaller than the %zu-byte request record; this firmware is not supported\n",
           gMemorySize, sizeof(SMI_FLASH_DATA));
    return KEL_MAP_FAILED;
  }
  // The mapping's length is kept in an int, and the record needs far less.
  if (gMemorySize > MAILBOX_SIZE_MAX) {
    printf("Mailbox size %u is larger than the %u bytes this tool can map; this firmware is not supported\n",
           gMemorySize, MAILBOX_SIZE_MAX);
    return KEL_MAP_FAILED;
  }
  gMmapFd = PlatformOpen(DEV_MEM_PATH, O_RDWR | O_SYNC);
  if (gMmapFd < 0) {
    puts("Open /dev/mem fail");
    return KEL_DEVICE_OPEN_FAILED;
  }
  UINT32 InPage = gMemoryAddress % PAGE_4K;
  size_t Length = (size_t)InPage + gMemorySize;
  void *Map = PlatformMap(Length, PROT_READ | PROT_WRITE, MAP_SHARED, gMmapFd, (off_t)(gMemoryAddress - InPage));
  if (Map == MAP_FAILED) {
    perror("Mmap fail");
    return KEL_MAP_FAILED;
  }
  mMailboxMapping = Map;
  gSmiFlashDataMapped = (SMI_FLASH_DATA *)((UINT8 *)Map + InPage);
  gSmiFlashDataSizeMapped = (int)Length;
  return 0;
}

int SetupSMICommunication(void) {
  SMBIOS_KELTOOL_TABLE *Table = NULL;
  int Status = FindToolTable(&Table);
  if (Status == 0) {
    gSwSmiPort = (UINT16)(Table->SwSmiPort & 0xFFFF);
    gMemoryAddress = Table->MemoryAddress;
    gMemorySize = Table->MemorySize;
    gVendorType = Table->Version.VendorType;
  }
  FreePool(Table);
  if (Status != 0) {
    return Status;
  }
  // Held until the channel closes, whatever the run does meanwhile.
  Status = TakeRunLock();
  if (Status != 0) {
    return Status;
  }
  Status = MapMailbox();
  if (Status != 0) {
    return Status;
  }
  if (PlatformIoperm(gSwSmiPort, 1, 1) != 0) {
    puts("ioperm error");
    return KEL_PORT_DENIED;
  }
  return 0;
}

void CloseSMICommunication(void) {
  if (gSmiFlashDataMapped != MAP_FAILED) {
    munmap(mMailboxMapping, (size_t)gSmiFlashDataSizeMapped);
    mMailboxMapping = MAP_FAILED;
    gSmiFlashDataMapped = (SMI_FLASH_DATA *)MAP_FAILED;
    gSmiFlashDataSizeMapped = 0;
  }
  if (gSwSmiPort != 0) {
    PlatformIoperm(gSwSmiPort, 1, 0);
    gSwSmiPort = 0;
  }
  if (gMmapFd != -1) {
    close(gMmapFd);
    gMmapFd = -1;
  }
  ReleaseRunLock();
}

void SendMailboxSmi(void) { SendSmi(gSwSmiPort, SW_SMI_SERVICE, gMemoryAddress); }

EFI_STATUS SmiGetSizeFromType(UINT32 Type, UINT32 *Size) {
  FD_AREA_INFO Info = {Type, 0, 0};
  gSmiFlashDataMapped->SubFunction = SUBFUNCTION_GET_AREA_SIZE;
  memcpy(gSmiFlashDataMapped->Buffer, &Info, sizeof Info);
  SendMailboxSmi();
  if (gSmiFlashDataMapped->ReturnCode != 0) {
    return EFI_NOT_FOUND;
  }
  memcpy(&Info, gSmiFlashDataMapped->Buffer, sizeof Info);
  *Size = Info.Size;
  return EFI_SUCCESS;
}

EFI_STATUS SmiGetDataFromSubFuntion(UINT32 SubFunction, UINT32 Size, UINT8 **Buffer) {
  for (UINT64 Index = 0; Index < Size; Index += CHUNK_SIZE) {
    gSmiFlashDataMapped->SubFunction = SubFunction;
    gSmiFlashDataMapped->Offset = (UINT32)Index;
    gSmiFlashDataMapped->Size = CHUNK_SIZE;
    SendMailboxSmi();
    if (gSmiFlashDataMapped->ReturnCode != 0) {
      printf("SubFunction: %X return failed\n", SubFunction);
      return EFI_ABORTED;
    }
    UINT64 Left = Size - Index;
    memcpy(*Buffer + Index, gSmiFlashDataMapped->Buffer, Left < CHUNK_SIZE ? Left : CHUNK_SIZE);
  }
  return EFI_SUCCESS;
}
