// SPDX-License-Identifier: MIT
// The mailbox record shared with the firmware's SMI handler, and the records
// that travel in its Buffer.
#ifndef KELCFG_KEL_SMI_FLASH_INFO_H
#define KELCFG_KEL_SMI_FLASH_INFO_H

#include <string.h>

#include "base.h"

// Fixes the binary layout through which the tool and the SMI handler exchange requests. A request
// is an SMI_FLASH_DATA whose SubFunction selects the service, and its Buffer carries the records
// declared further down, such as a VARIABLE_STRUCT that fills it completely. Packing and the
// assertions keep the offsets fixed, and the inline helpers read option values whose width is
// known only at run time.
#define SMI_BUFFER_SIZE 4096
#define SW_SMI_SERVICE 0xEC

// Sub-functions of the firmware's SMI service.
#define SUBFUNCTION_GET_AREA_SIZE 2
#define SUBFUNCTION_GET_LOCK_STATUS 18
#define SUBFUNCTION_CHECK_PASSWORD_NEEDED 21
#define SUBFUNCTION_CHECK_PASSWORD 22
#define SUBFUNCTION_SET_ADMIN_PASSWORD 25
#define SUBFUNCTION_SET_POWERON_PASSWORD 32
#define SUBFUNCTION_SET_VALUE 49
#define SUBFUNCTION_GET_VALUE 50
#define SUBFUNCTION_SET_VALUES 51
#define SUBFUNCTION_GET_VALUES 52
#define SUBFUNCTION_GET_NAMES 67
#define SUBFUNCTION_GET_OPTIONS 68
#define SUBFUNCTION_GET_TEXTS 70
#define SUBFUNCTION_GET_VARIABLE 71
#define SUBFUNCTION_SET_VARIABLE 72
#define SUBFUNCTION_GET_OPTION_STRINGS 73
#define SUBFUNCTION_FLASH_UNLOCK 130
#define SUBFUNCTION_FLASH_LOCK 131

typedef enum {
  FD_AREA_TYPE_NULL = 0,
  FD_AREA_TYPE_FD = 1,
  FD_AREA_TYPE_LOGO = 2,
  FD_AREA_TYPE_VDP = 3,
  FD_AREA_TYPE_NV_STORAGE = 4,
  FD_AREA_TYPE_NV_STORAGE_SPARE = 5,
  FD_AREA_TYPE_MICROCODE = 6,
  FD_AREA_TYPE_FVMAIN = 7,
  FD_AREA_TYPE_SMBIOS = 8,
  FD_AREA_TYPE_RECOVERY2_BACKUP = 9,
  FD_AREA_TYPE_RECOVERY2 = 10,
  FD_AREA_TYPE_RAW_DATA = 11,
  FD_AREA_TYPE_RECOVERY = 12,
  FD_AREA_TYPE_LOW_4M = 13,
  FD_AREA_TYPE_SETUP_ITEMS_NAME = 14,
  FD_AREA_TYPE_OA3 = 15,
  FD_AREA_TYPE_SETUP_ITEMS_OPTION = 16,
  FD_AREA_TYPE_SETUP_ITEMS_STRING = 17,
  FD_AREA_TYPE_ME = 18,
  FD_AREA_TYPE_IRC = 19,
  FD_AREA_TYPE_EC = 20,
  FD_AREA_TYPE_GBE = 21,
  FD_AREA_TYPE_NIS = 22,
  FD_AREA_TYPE_SETUP_ITEMS_ONEOF_STRING = 23,
} FD_AREA_TYPE;

// Boot group codes of UefiBootGroupOrder and LegacyBootGroupOrder.
typedef enum {
  // MIN equals the first code and MAX is one past the last, so a valid UEFI code satisfies MIN <=
  // code < MAX, that is 0 to 5. The legacy codes are the same groups plus 128.
  BM_MENU_TYPE_UEFI_MIN = 0,
  BM_MENU_TYPE_UEFI_HDD = 0,
  BM_MENU_TYPE_UEFI_ODD = 1,
  BM_MENU_TYPE_UEFI_USB_DISK = 2,
  BM_MENU_TYPE_UEFI_USB_ODD = 3,
  BM_MENU_TYPE_UEFI_PXE = 4,
  BM_MENU_TYPE_UEFI_OTHERS = 5,
  BM_MENU_TYPE_UEFI_MAX = 6,
  BM_MENU_TYPE_LEGACY_MIN = 128,
  BM_MENU_TYPE_LEGACY_HDD = 128,
  BM_MENU_TYPE_LEGACY_ODD = 129,
  BM_MENU_TYPE_LEGACY_USB_DISK = 130,
  BM_MENU_TYPE_LEGACY_USB_ODD = 131,
  BM_MENU_TYPE_LEGACY_PXE = 132,
  BM_MENU_TYPE_LEGACY_OTHERS = 133,
  BM_MENU_TYPE_LEGACY_MAX = 134,
  BM_MENU_TYPE_MAX = 135,
} BM_MENU_TYPE;

// IFR opcodes of the option records.
#define OPTION_OPCODE_ONE_OF 0x05
#define OPTION_OPCODE_CHECKBOX 0x06
#define OPTION_OPCODE_NUMERIC 0x07
#define OPTION_OPCODE_ORDERED_LIST 0x23

#define MAX_EFI_VARIABLE_NAME_LENGTH 40
// What remains of the buffer after the fields before the data: 80 bytes of name, 16 of GUID, 4 of
// attributes and 8 of length make 108, leaving 3988.
#define VARIABLE_DATA_MAX (SMI_BUFFER_SIZE - 108)

#pragma pack(push, 1)

// Without packing, the compiler would pad before ReturnCode, which sits at offset 20 and is not
// aligned for 64 bits. The header is 28 bytes, so the whole record is 28 + 4096 = 4124.
typedef struct {
  UINT32 Tag;
  UINT32 Version;
  UINT32 SubFunction;
  UINT32 Offset;
  UINT32 Size;
  UINT64 ReturnCode;
  UINT8 Buffer[SMI_BUFFER_SIZE];
} SMI_FLASH_DATA;

typedef struct {
  UINT32 Type;
  UINT32 Offset;
  UINT32 Size;
} FD_AREA_INFO;

typedef union {
  UINT8 U8;
  UINT16 U16;
  UINT32 U32;
  UINT64 U64;
} OPTIONS_VALUE;

// Value[] is packed at the width DataType gives, not at eight bytes: read the
// elements with OptionsValueAt().
typedef struct {
  UINT8 OpCode;
  UINT8 Count;
  UINT8 DataType;
  // Declared with one eight-byte element, so sizeof does not give a record's length. That is 3 +
  // Count * width: three 32-bit values take 3 + 3 * 4 = 15 bytes.
  OPTIONS_VALUE Value[1];
} OPTIONS_DATA;

typedef struct {
  CHAR16 VariableName[MAX_EFI_VARIABLE_NAME_LENGTH];
  EFI_GUID VariableGuid;
  UINT32 Attribute;
  // 64 bits wide although Variabledata holds only 3988 bytes, so a received length has to be
  // checked before it is used to copy.
  UINT64 VariableLen;
  UINT8 Variabledata[VARIABLE_DATA_MAX];
} VARIABLE_STRUCT;

#pragma pack(pop)

static_assert(sizeof(SMI_FLASH_DATA) == 4124, "SMI_FLASH_DATA");
static_assert(offsetof(SMI_FLASH_DATA, SubFunction) == 8, "SubFunction");
static_assert(offsetof(SMI_FLASH_DATA, Offset) == 12, "Offset");
static_assert(offsetof(SMI_FLASH_DATA, Size) == 16, "Size");
static_assert(offsetof(SMI_FLASH_DATA, ReturnCode) == 20, "ReturnCode");
static_assert(offsetof(SMI_FLASH_DATA, Buffer) == 28, "Buffer");
static_assert(sizeof(FD_AREA_INFO) == 12, "FD_AREA_INFO");
static_assert(offsetof(FD_AREA_INFO, Size) == 8, "FD_AREA_INFO.Size");
static_assert(offsetof(OPTIONS_DATA, Value) == 3, "OPTIONS_DATA.Value");
static_assert(sizeof(VARIABLE_STRUCT) == SMI_BUFFER_SIZE, "VARIABLE_STRUCT");
static_assert(offsetof(VARIABLE_STRUCT, VariableGuid) == 80, "VariableGuid");
static_assert(offsetof(VARIABLE_STRUCT, Attribute) == 96, "Attribute");
static_assert(offsetof(VARIABLE_STRUCT, VariableLen) == 100, "VariableLen");
static_assert(offsetof(VARIABLE_STRUCT, Variabledata) == 108, "Variabledata");

// Bytes per element for DataType 0..3; 0 for any other DataType.
static inline UINT32 OptionsWidth(UINT8 DataType) { return DataType <= 3 ? (1u << DataType) : 0; }

// Element k of a record, widened to 64 bits. The caller has made sure the
// record holds Count elements of a known width.
static inline UINT64 OptionsValueAt(const OPTIONS_DATA *Record, UINT32 K) {
  UINT32 Width = OptionsWidth(Record->DataType);
  // Cleared first because memcpy fills only the low Width bytes; an unknown DataType has width 0
  // and yields 0.
  UINT64 Value = 0;
  // The copy avoids an unaligned access, as values start at offset 3. For DataType 1 and K = 2 it
  // reads two bytes at 3 + 2 * 2 = 7.
  memcpy(&Value, (const UINT8 *)Record + 3 + (size_t)K * Width, Width);
  return Value;
}

#endif
