// SPDX-License-Identifier: MIT
// The shared base routines: SMBIOS discovery, copying physical memory,
// raising a software SMI, reading whole files, and the records that travel
// between the parser and the value operations.
#ifndef KELCFG_BASELIBS_H
#define KELCFG_BASELIBS_H

#include <sys/types.h>

#include "base.h"
#include "KelSmbiosTable.h"

#define NAME_STRING_SIZE 64

#pragma pack(push, 1)

typedef struct {
  CHAR8 NameString[NAME_STRING_SIZE];
  UINT64 ModifyValue;
} UPDATE_VALUE_PARAMETER;

// Kept text of one configuration line: everything after its first ';'.
typedef struct {
  CHAR8 OptionStr[4096];
} RECORD_CONFIG;

#pragma pack(pop)

static_assert(sizeof(UPDATE_VALUE_PARAMETER) == 72, "UPDATE_VALUE_PARAMETER");
static_assert(offsetof(UPDATE_VALUE_PARAMETER, ModifyValue) == 64, "ModifyValue");
static_assert(sizeof(RECORD_CONFIG) == 4096, "RECORD_CONFIG");

// The bytes of one record in a request array.
#define RECORD_SIZE ((UINT32)sizeof(UPDATE_VALUE_PARAMETER))

#define DEV_MEM_PATH "/dev/mem"
#define SYSFS_SYSTAB_PATH "/sys/firmware/efi/systab"
#define PROC_SYSTAB_PATH "/proc/efi/systab"

// SMBIOS discovery. The table address and length are carried in 64 and 32
// bits so that a 64-bit entry point's table above 4 GiB or longer than
// 65535 bytes is not cut. A copy that fails for want of memory gives
// EFI_OUT_OF_RESOURCES rather than "not found".
EFI_STATUS GetSmbiosEntryAddressFromEfi(off_t *address);
EFI_STATUS GetSmbiosTable(UINT32 *Size, UINT64 *Address);
EFI_STATUS GetKelSmbiosTable(SMBIOS_KELTOOL_TABLE *Table);

void *mem_chunk(off_t base, size_t len, const char *devmem);
// mem_chunk that also tells (unless OutOfMemory is null) whether it failed
// for want of memory.
void *CopyPhysicalMemory(off_t base, size_t len, const char *devmem, bool *OutOfMemory);
// Whether the open memory device Fd holds len bytes from physical address
// base; says why not (on standard error) when it does not.
bool DeviceHoldsRange(int Fd, UINT64 base, UINT64 len, const char *devmem);
int myread(int fd, UINT8 *buf, size_t count, const char *prefix);

void SendSmi(UINT16 SwSmiPort, UINT32 Service, UINT32 BufferAddress);

// Configuration files. LibReadFile returns the whole file (no terminator
// added) and its size in *AlignOrSize; files of 4 GiB or more are refused.
// TrimString cuts leading and trailing blanks (0x20) in place.
UINT8 *LibReadFile(CHAR8 *FileName, UINT32 *AlignOrSize, UINT8 **RealBuffer);
CHAR8 *TrimString(CHAR8 *String);

#endif
