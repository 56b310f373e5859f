// SPDX-License-Identifier: MIT
// Fixed-width types in the UEFI manner, EFI_STATUS values and the SMBIOS
// entry points. Everything here is little-endian and packed.
#ifndef KELCFG_BASE_H
#define KELCFG_BASE_H

#include <stddef.h>
#include <stdint.h>

typedef uint8_t UINT8;
typedef uint16_t UINT16;
typedef uint32_t UINT32;
typedef uint64_t UINT64;
typedef uint64_t UINTN;
typedef int32_t INT32;
typedef int64_t INT64;
typedef char CHAR8;
typedef uint16_t CHAR16;
typedef UINT64 EFI_STATUS;

#define EFI_SUCCESS 0ULL
#define EFI_INVALID_PARAMETER 0x8000000000000002ULL
#define EFI_UNSUPPORTED 0x8000000000000003ULL
#define EFI_BUFFER_TOO_SMALL 0x8000000000000005ULL
#define EFI_OUT_OF_RESOURCES 0x8000000000000009ULL
#define EFI_WRITE_PROTECTED 0x8000000000000008ULL
#define EFI_NOT_FOUND 0x800000000000000EULL
#define EFI_ACCESS_DENIED 0x800000000000000FULL
#define EFI_ABORTED 0x8000000000000015ULL
#define EFI_SECURITY_VIOLATION 0x800000000000001AULL
#define EFI_ERROR(Status) (((INT64)(Status)) < 0)

// The tool's own small statuses, beside the UEFI ones: the channel opening,
// the catalogue steps, the UEFI-variable operations, the dispatcher and the
// batch commands return them, and a run that ends with one exits with its
// value. Some meanings share a value; each has a name of its own.
#define KEL_DEVICE_OPEN_FAILED 1      // the memory device does not open
#define KEL_VARIABLE_FAILED 1         // a UEFI-variable operation did not succeed
#define KEL_BAD_NUMBER 1              // a -w value is not a number
#define KEL_FILE_FAILED 1             // a configuration file cannot be read, or the output not written
#define KEL_TEXT_ARRAY_FAILED 1       // no per-item array for the item texts or option strings
#define KEL_MAP_FAILED 2              // the mailbox cannot be mapped
#define KEL_VALUE_REFUSED 2           // a special name's new value is refused before anything is written
#define KEL_VERSION_MISMATCH 3        // the firmware speaks a newer tool interface
#define KEL_PORT_DENIED 5             // no permission on the SMI port
#define KEL_NOT_SUPPORTED_PARAMETER 6 // a command word or form the tool does not know
#define KEL_AREA_UNUSABLE 6           // a catalogue area cannot be fetched or split
#define KEL_ALLOCATION_FAILED 7       // a buffer cannot be had
#define KEL_NOT_FOUND 14              // EFI_NOT_FOUND where the result is an int
// A systab file that names no SMBIOS entry point.
#define KEL_SYSTAB_WITHOUT_SMBIOS 0xFFFFFFFFFFFFFFFEULL

#pragma pack(push, 1)

typedef struct {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
} EFI_GUID;

// Header every SMBIOS structure starts with.
typedef struct {
  UINT8 Type;
  UINT8 Length;
  UINT16 Handle;
} SMBIOS_STRUCTURE;

// The 32-bit entry point ("_SM_" anchor, intermediate "_DMI_" at offset 16).
typedef struct {
  UINT8 AnchorString[4];
  UINT8 EntryPointStructureChecksum;
  UINT8 EntryPointLength;
  UINT8 MajorVersion;
  UINT8 MinorVersion;
  UINT16 MaxStructureSize;
  UINT8 EntryPointRevision;
  UINT8 FormattedArea[5];
  UINT8 IntermediateAnchorString[5];
  UINT8 IntermediateChecksum;
  UINT16 TableLength;
  UINT32 TableAddress;
  UINT16 NumberOfSmbiosStructures;
  UINT8 SmbiosBcdRevision;
} SMBIOS_TABLE_ENTRY_POINT;

// The 64-bit entry point ("_SM3_" anchor).
typedef struct {
  UINT8 AnchorString[5];
  UINT8 EntryPointStructureChecksum;
  UINT8 EntryPointLength;
  UINT8 MajorVersion;
  UINT8 MinorVersion;
  UINT8 DocRev;
  UINT8 EntryPointRevision;
  UINT8 Reserved;
  UINT32 TableMaximumSize;
  UINT64 TableAddress;
} SMBIOS_TABLE_3_0_ENTRY_POINT;

// The legacy DMI entry point ("_DMI_" anchor on its own).
typedef struct {
  UINT8 AnchorString[5];
  UINT8 Checksum;
  UINT16 TableLength;
  UINT32 TableAddress;
  UINT16 NumberOfStructures;
  UINT8 BcdRevision;
} DMI_TABLE_ENTRY_POINT;

#pragma pack(pop)

static_assert(KEL_NOT_FOUND == (UINT32)EFI_NOT_FOUND, "the int form of not found");
static_assert(sizeof(EFI_GUID) == 16, "EFI_GUID");
static_assert(offsetof(EFI_GUID, Data4) == 8, "EFI_GUID.Data4");
static_assert(sizeof(SMBIOS_STRUCTURE) == 4, "SMBIOS_STRUCTURE");
static_assert(sizeof(SMBIOS_TABLE_ENTRY_POINT) == 31, "SMBIOS_TABLE_ENTRY_POINT");
static_assert(offsetof(SMBIOS_TABLE_ENTRY_POINT, IntermediateAnchorString) == 16, "_DMI_");
static_assert(offsetof(SMBIOS_TABLE_ENTRY_POINT, TableLength) == 22, "TableLength");
static_assert(offsetof(SMBIOS_TABLE_ENTRY_POINT, TableAddress) == 24, "TableAddress");
static_assert(sizeof(SMBIOS_TABLE_3_0_ENTRY_POINT) == 24, "SMBIOS_TABLE_3_0_ENTRY_POINT");
static_assert(offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, TableMaximumSize) == 12, "_SM3_ size");
static_assert(offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, TableAddress) == 16, "_SM3_ address");
static_assert(sizeof(DMI_TABLE_ENTRY_POINT) == 15, "DMI_TABLE_ENTRY_POINT");
static_assert(offsetof(DMI_TABLE_ENTRY_POINT, TableLength) == 6, "_DMI_ length");
static_assert(offsetof(DMI_TABLE_ENTRY_POINT, TableAddress) == 8, "_DMI_ address");

#endif
