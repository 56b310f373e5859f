// SPDX-License-Identifier: MIT
// UEFI GetVariable and SetVariable through the mailbox (sub-functions 71 and
// 72), and the conversions between byte names and CHAR16 names.
#include "uefi_variables.h"

#include <stdio.h>
#include <string.h>

#include "KelSmiFlashInfo.h"
#include "channel.h"
#include "pool.h"

EFI_GUID gEfiGlobalVariableGuid = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
EFI_GUID gKelGlobalVariableGuid = {0x5C3A9E21, 0x7B44, 0x4D0E, {0xA1, 0xF6, 0x2E, 0x8D, 0x0B, 0x7C, 0x4A, 0x93}};

void Ascii2Unicode(const CHAR8 *AsciiString, CHAR16 *UnicodeString) {
  size_t Index = 0;
  for (; AsciiString[Index] != '\0'; Index++) {
    UnicodeString[Index] = (CHAR16)(UINT8)AsciiString[Index];
  }
  UnicodeString[Index] = 0;
}

void Unicode2Ascii(const CHAR16 *UnicodeString, CHAR8 *AsciiString) {
  size_t Index = 0;
  for (; UnicodeString[Index] != 0; Index++) {
    AsciiString[Index] = (CHAR8)(UnicodeString[Index] & 0xFF);
  }
  AsciiString[Index] = '\0';
}

// Whether a request for the name is sent at all; a longer one is refused
// before, and the mailbox then still holds an earlier answer.
static bool NameSendable(const CHAR8 *VariableName) {
  return strnlen(VariableName, MAX_EFI_VARIABLE_NAME_LENGTH + 1) <= MAX_EFI_VARIABLE_NAME_LENGTH;
}

// Name and GUID of a request. A name of exactly 40 characters fills the name
// area and has no terminator: the GUID follows it directly.
static bool PutRequestName(const CHAR8 *VariableName, const EFI_GUID *VendorGuid) {
  size_t Length = strnlen(VariableName, MAX_EFI_VARIABLE_NAME_LENGTH + 1);
  if (!NameSendable(VariableName)) {
    puts("Input variable name more than MAX_EFI_VARIABLE_NAME_LENGTH:40");
    return false;
  }
  CHAR16 Name[MAX_EFI_VARIABLE_NAME_LENGTH + 1];
  Ascii2Unicode(VariableName, Name);
  size_t Units = Length < MAX_EFI_VARIABLE_NAME_LENGTH ? Length + 1 : MAX_EFI_VARIABLE_NAME_LENGTH;
  UINT8 *Request = gSmiFlashDataMapped->Buffer;
  memcpy(Request + offsetof(VARIABLE_STRUCT, VariableName), Name, Units * sizeof(CHAR16));
  memcpy(Request + offsetof(VARIABLE_STRUCT, VariableGuid), VendorGuid, sizeof(EFI_GUID));
  return true;
}

static void PutRequestSizes(UINT32 Attribute, UINT64 VariableLen) {
  UINT8 *Request = gSmiFlashDataMapped->Buffer;
  memcpy(Request + offsetof(VARIABLE_STRUCT, Attribute), &Attribute, sizeof Attribute);
  memcpy(Request + offsetof(VARIABLE_STRUCT, VariableLen), &VariableLen, sizeof VariableLen);
}

UINTN PasswordGetVariable(const CHAR8 *VariableName, EFI_GUID *VendorGuid, UINT32 *Attributes, UINTN *DataSize,
                          void *Data) {
  gSmiFlashDataMapped->SubFunction = SUBFUNCTION_GET_VARIABLE;
  if (!PutRequestName(VariableName, VendorGuid)) {
    return KEL_VARIABLE_FAILED;
  }
  UINTN Capacity = *DataSize;
  PutRequestSizes(*Attributes, Capacity);
  SendMailboxSmi();
  const UINT8 *Answer = gSmiFlashDataMapped->Buffer;
  UINT64 VariableLen = 0;
  memcpy(&VariableLen, Answer + offsetof(VARIABLE_STRUCT, VariableLen), sizeof VariableLen);
  memcpy(Attributes, Answer + offsetof(VARIABLE_STRUCT, Attribute), sizeof *Attributes);
  *DataSize = VariableLen;
  if (gSmiFlashDataMapped->ReturnCode != 0) {
    return KEL_VARIABLE_FAILED;
  }
  // A success that claims more than was asked for, or more than the mailbox
  // holds, cannot be copied without reading or writing out of bounds.
  if (VariableLen > Capacity || VariableLen > VARIABLE_DATA_MAX) {
    printf("Variable %s: the firmware answered %llu bytes for a %llu-byte buffer; answer ignored\n", VariableName,
           (unsigned long long)VariableLen, (unsigned long long)Capacity);
    return KEL_VARIABLE_FAILED;
  }
  if (VariableLen != 0) {
    memcpy(Data, Answer + offsetof(VARIABLE_STRUCT, Variabledata), VariableLen);
  }
  return 0;
}

UINTN PasswordSetVariable(const CHAR8 *VariableName, EFI_GUID *VendorGuid, UINT32 Attributes, UINTN DataSize,
                          void *Data) {
  gSmiFlashDataMapped->SubFunction = SUBFUNCTION_SET_VARIABLE;
  if (!PutRequestName(VariableName, VendorGuid)) {
    return KEL_VARIABLE_FAILED;
  }
  if (DataSize > VARIABLE_DATA_MAX) {
    printf("Variable %s: %llu bytes exceed the %d bytes one request can carry; nothing written\n", VariableName,
           (unsigned long long)DataSize, VARIABLE_DATA_MAX);
    return KEL_VARIABLE_FAILED;
  }
  PutRequestSizes(Attributes, DataSize);
  if (DataSize != 0) {
    memcpy(gSmiFlashDataMapped->Buffer + offsetof(VARIABLE_STRUCT, Variabledata), Data, DataSize);
  }
  SendMailboxSmi();
  return gSmiFlashDataMapped->ReturnCode != 0 ? KEL_VARIABLE_FAILED : 0;
}

UINTN ProbeVariableSize(const CHAR8 *VariableName, EFI_GUID *VendorGuid, UINT32 *Attributes) {
  UINTN Size = 0;
  PasswordGetVariable(VariableName, VendorGuid, Attributes, &Size, NULL);
  return Size;
}

PROBE_RESULT ProbeVariable(const CHAR8 *VariableName, EFI_GUID *VendorGuid, UINT32 *Attributes, UINTN *Size) {
  *Size = ProbeVariableSize(VariableName, VendorGuid, Attributes);
  if (*Size != 0) {
    return PROBE_FOUND;
  }
  EFI_STATUS Rc = gSmiFlashDataMapped->ReturnCode;
  bool Absent = NameSendable(VariableName) && (Rc == EFI_NOT_FOUND || Rc == EFI_SUCCESS);
  return Absent ? PROBE_ABSENT : PROBE_FAILED;
}

UINTN ReadProbedVariable(const CHAR8 *VariableName, EFI_GUID *VendorGuid, UINT32 *Attributes, UINTN *Size,
                         PoolPtr<UINT8> &Data) {
  // A size no request can carry cannot be read whole; no buffer is taken for it.
  if (*Size > VARIABLE_DATA_MAX) {
    printf("Variable %s: the firmware reports %llu bytes, more than the %d one request can carry; not read\n",
           VariableName, (unsigned long long)*Size, VARIABLE_DATA_MAX);
    return KEL_VARIABLE_FAILED;
  }
  // One spare zero byte, so that a text without its NUL still ends.
  Data.reset((UINT8 *)AllocateZeroPool(*Size + 1));
  if (!Data) {
    puts("Allocate buffer fail");
    return KEL_VARIABLE_FAILED;
  }
  return ReadVariableOfSize(VariableName, VendorGuid, Attributes, *Size, Data.get());
}

PROBE_RESULT ProbeAndReadVariable(const CHAR8 *VariableName, EFI_GUID *VendorGuid, UINT32 *Attributes, UINTN *Size,
                                  PoolPtr<UINT8> &Data) {
  PROBE_RESULT Probe = ProbeVariable(VariableName, VendorGuid, Attributes, Size);
  UINT32 ReadAttributes = *Attributes;
  if (Probe == PROBE_FOUND && ReadProbedVariable(VariableName, VendorGuid, &ReadAttributes, Size, Data) != 0) {
    return PROBE_FAILED;
  }
  return Probe;
}

UINTN ReadVariableOfSize(const CHAR8 *VariableName, EFI_GUID *VendorGuid, UINT32 *Attributes, UINTN Size, void *Data) {
  UINTN Answered = Size;
  if (PasswordGetVariable(VariableName, VendorGuid, Attributes, &Answered, Data) != 0) {
    return KEL_VARIABLE_FAILED;
  }
  // Shorter data than probed would pass for the whole variable: a boot order
  // cut short, a list of fewer codes.
  if (Answered != Size) {
    printf("Variable %s: the firmware answered %llu bytes where its probe reported %llu; answer ignored\n",
           VariableName, (unsigned long long)Answered, (unsigned long long)Size);
    return KEL_VARIABLE_FAILED;
  }
  return 0;
}

// The two endings are told apart by the scripts that read them: absence is
// a state a write can mend, a refusal is not.
void ReportAbsent(const CHAR8 *VariableName) {
  printf("%s cannot be read: the firmware has no such variable\n", VariableName);
}

void ReportUnreadable(const CHAR8 *VariableName) {
  printf("%s cannot be read: the firmware refused to read it\n", VariableName);
}

void ReportProbe(const CHAR8 *VariableName, PROBE_RESULT Probe) {
  if (Probe == PROBE_ABSENT) {
    ReportAbsent(VariableName);
  } else if (Probe == PROBE_FAILED) {
    ReportUnreadable(VariableName);
  }
}

UINTN DeleteVariable(const CHAR8 *VariableName, EFI_GUID *VendorGuid, UINT32 Attributes) {
  if (PasswordSetVariable(VariableName, VendorGuid, Attributes, 0, NULL) == 0) {
    return 0;
  }
  // A variable that is not there is as deleted as it gets.
  return NameSendable(VariableName) && gSmiFlashDataMapped->ReturnCode == EFI_NOT_FOUND ? 0 : KEL_VARIABLE_FAILED;
}
