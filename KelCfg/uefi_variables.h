// UEFI variables through the mailbox: GetVariable and SetVariable, the
// probe-then-read of a variable, and the name conversions.
#ifndef KELCFG_UEFI_VARIABLES_H
#define KELCFG_UEFI_VARIABLES_H

#include <stddef.h>

#include "base.h"
#include "pool.h"

extern EFI_GUID gEfiGlobalVariableGuid;
extern EFI_GUID gKelGlobalVariableGuid;

UINTN PasswordGetVariable(const CHAR8 *VariableName, EFI_GUID *VendorGuid, UINT32 *Attributes, UINTN *DataSize,
                          void *Data);
UINTN PasswordSetVariable(const CHAR8 *VariableName, EFI_GUID *VendorGuid, UINT32 Attributes, UINTN DataSize,
                          void *Data);
void Ascii2Unicode(const CHAR8 *AsciiString, CHAR16 *UnicodeString);
void Unicode2Ascii(const CHAR16 *UnicodeString, CHAR8 *AsciiString);

// The size probe: a get with capacity 0. Gives the size the firmware
// reported (0: the variable is absent) and leaves its Attribute in
// *Attributes.
UINTN ProbeVariableSize(const CHAR8 *VariableName, EFI_GUID *VendorGuid, UINT32 *Attributes);
// The read after a probe: obtains a zero-filled buffer of *Size + 1 bytes in
// Data and reads the variable with capacity *Size. 0 on success, *Size then
// being the bytes read; 1 otherwise, also without a request when *Size is
// more than one request can carry.
UINTN ReadProbedVariable(const CHAR8 *VariableName, EFI_GUID *VendorGuid, UINT32 *Attributes, UINTN *Size,
                         PoolPtr<UINT8> &Data);

#endif
