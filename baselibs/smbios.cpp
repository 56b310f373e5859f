// SPDX-License-Identifier: MIT
// Finding the SMBIOS structure table and the tool table in it.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "baselibs.h"
#include "platform.h"
#include "pool.h"

#define SYSTAB_LINE_SIZE 64
// Characters taken per read: a longer line continues as the next read.
#define SYSTAB_READ_SIZE 62
// The largest structure table read: SMBIOS tables are a few KiB, and the
// length is the firmware's word, copied whole into memory.
#define SMBIOS_TABLE_MAX (16u * 1024 * 1024)
#define LEGACY_AREA_BASE 0xF0000
#define LEGACY_AREA_SIZE 0x10000
#define ENTRY_POINT_MAP_SIZE 32
#define PAGE_4K 4096

static UINT16 ReadU16(const UINT8 *P) {
  UINT16 V;
  memcpy(&V, P, sizeof V);
  return V;
}

static UINT32 ReadU32(const UINT8 *P) {
  UINT32 V;
  memcpy(&V, P, sizeof V);
  return V;
}

static UINT64 ReadU64(const UINT8 *P) {
  UINT64 V;
  memcpy(&V, P, sizeof V);
  return V;
}

static FILE *OpenSystab(const char **Name) {
  static const char *const Paths[] = {SYSFS_SYSTAB_PATH, PROC_SYSTAB_PATH};
  for (const char *Path : Paths) {
    int Fd = PlatformOpen(Path, O_RDONLY);
    if (Fd < 0) {
      continue;
    }
    FILE *File = fdopen(Fd, "r");
    if (File == NULL) {
      close(Fd);
      continue;
    }
    *Name = Path;
    return File;
  }
  return NULL;
}

EFI_STATUS GetSmbiosEntryAddressFromEfi(off_t *address) {
  const char *Name = NULL;
  char Line[SYSTAB_LINE_SIZE];
  int Found = 0;

  *address = 0;
  FILE *File = OpenSystab(&Name);
  if (File == NULL) {
    return EFI_NOT_FOUND;
  }
  // A line longer than the buffer continues as the next read, as it would
  // with any fixed line buffer; only a read that starts a line can match.
  while (fgets(Line, SYSTAB_READ_SIZE + 1, File) != NULL) {
    char *Equal = strchr(Line, '=');
    if (Equal == NULL) {
      continue;
    }
    *Equal = '\0';
    if (strcmp(Line, "SMBIOS") == 0) {
      *address = (off_t)strtoul(Equal + 1, NULL, 0);
      Found = 1;
      break;
    }
  }
  if (fclose(File) != 0) {
    perror(Name);
  }
  if (!Found) {
    fprintf(stderr, "%s: SMBIOS entry point missing\n", Name);
    return KEL_SYSTAB_WITHOUT_SMBIOS;
  }
  return EFI_SUCCESS;
}

static EFI_STATUS ReadEntryPoint(off_t EntryAddress, UINT32 *Size, UINT64 *Address) {
  int Fd = PlatformOpen(DEV_MEM_PATH, O_RDWR | O_SYNC);
  if (Fd < 0) {
    puts("can not open mem device!");
    return KEL_DEVICE_OPEN_FAILED;
  }
  if (!DeviceHoldsRange(Fd, (UINT64)EntryAddress, ENTRY_POINT_MAP_SIZE, DEV_MEM_PATH)) {
    close(Fd);
    return EFI_NOT_FOUND;
  }
  off_t PageBase = EntryAddress & ~(off_t)(PAGE_4K - 1);
  size_t InPage = (size_t)(EntryAddress - PageBase);
  size_t Length = InPage + ENTRY_POINT_MAP_SIZE;
  void *Map = PlatformMap(Length, PROT_READ | PROT_WRITE, MAP_SHARED, Fd, PageBase);
  if (Map == MAP_FAILED) {
    puts("Map fail");
    close(Fd);
    return EFI_NOT_FOUND;
  }
  const UINT8 *Entry = (const UINT8 *)Map + InPage;
  *Size = ReadU16(Entry + offsetof(SMBIOS_TABLE_ENTRY_POINT, TableLength));
  *Address = ReadU32(Entry + offsetof(SMBIOS_TABLE_ENTRY_POINT, TableAddress));
  munmap(Map, Length);
  close(Fd);
  return EFI_SUCCESS;
}

// A 64-bit entry point anywhere in the area wins over a 32-bit one at a
// lower address, so it is looked for first, in a pass of its own.
static EFI_STATUS ScanLegacyArea(const UINT8 *Area, UINT32 *Size, UINT64 *Address) {
  for (UINT32 P = 0; P <= 0xFFE0; P += 16) {
    if (memcmp(Area + P, "_SM3_", 5) == 0) {
      *Size = ReadU32(Area + P + offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, TableMaximumSize));
      *Address = ReadU64(Area + P + offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, TableAddress));
      return EFI_SUCCESS;
    }
  }
  for (UINT32 P = 0; P <= 0xFFF0; P += 16) {
    if (P <= 0xFFE0 && memcmp(Area + P, "_SM_", 4) == 0) {
      *Size = ReadU16(Area + P + offsetof(SMBIOS_TABLE_ENTRY_POINT, TableLength));
      *Address = ReadU32(Area + P + offsetof(SMBIOS_TABLE_ENTRY_POINT, TableAddress));
      return EFI_SUCCESS;
    }
    if (memcmp(Area + P, "_DMI_", 5) == 0) {
      *Size = ReadU16(Area + P + offsetof(DMI_TABLE_ENTRY_POINT, TableLength));
      *Address = ReadU32(Area + P + offsetof(DMI_TABLE_ENTRY_POINT, TableAddress));
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS GetSmbiosTable(UINT32 *Size, UINT64 *Address) {
  off_t EntryAddress = 0;
  if (GetSmbiosEntryAddressFromEfi(&EntryAddress) == EFI_SUCCESS) {
    return ReadEntryPoint(EntryAddress, Size, Address);
  }
  bool OutOfMemory = false;
  UINT8 *Area = (UINT8 *)CopyPhysicalMemory(LEGACY_AREA_BASE, LEGACY_AREA_SIZE, DEV_MEM_PATH, &OutOfMemory);
  if (Area == NULL) {
    return OutOfMemory ? EFI_OUT_OF_RESOURCES : EFI_NOT_FOUND;
  }
  EFI_STATUS Status = ScanLegacyArea(Area, Size, Address);
  FreePool(Area);
  return Status;
}

EFI_STATUS GetKelSmbiosTable(SMBIOS_KELTOOL_TABLE *Table) {
  UINT32 TableLength = 0;
  UINT64 TableAddress = 0;
  EFI_STATUS Found = GetSmbiosTable(&TableLength, &TableAddress);
  if (Found != EFI_SUCCESS) {
    return Found == EFI_OUT_OF_RESOURCES ? Found : EFI_NOT_FOUND;
  }
  if (TableLength > SMBIOS_TABLE_MAX) {
    printf("SMBIOS structure table of %u bytes is larger than the %u bytes this tool reads\n", TableLength,
           SMBIOS_TABLE_MAX);
    return EFI_NOT_FOUND;
  }
  // An address beyond what an offset can carry is refused by the copy.
  bool OutOfMemory = false;
  UINT8 *Copy = (UINT8 *)CopyPhysicalMemory((off_t)TableAddress, TableLength, DEV_MEM_PATH, &OutOfMemory);
  if (Copy == NULL) {
    return OutOfMemory ? EFI_OUT_OF_RESOURCES : EFI_NOT_FOUND;
  }
  // The signature alone decides, at any byte position; the last window
  // considered ends one byte before the table's end.
  EFI_STATUS Status = EFI_NOT_FOUND;
  for (UINT64 P = 0; P + sizeof(SMBIOS_KELTOOL_TABLE) < TableLength; P++) {
    if (ReadU32(Copy + P + offsetof(SMBIOS_KELTOOL_TABLE, Signature)) == KELTOOL_SIGNATURE) {
      memcpy(Table, Copy + P, sizeof *Table);
      Status = EFI_SUCCESS;
      break;
    }
  }
  FreePool(Copy);
  return Status;
}
