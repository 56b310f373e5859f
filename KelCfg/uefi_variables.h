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

// A set of no data: 0 when the variable is gone afterwards, also when it
// was not there; 1 otherwise.
UINTN DeleteVariable(const CHAR8 *VariableName, EFI_GUID *VendorGuid, UINT32 Attributes);

// Non-volatile, boot-service and runtime access.
#define VARIABLE_ATTRIBUTES_DEFAULT 0x7u
// The attributes a variable is written with: those its probe reported, or
// the default when the probe reported none (an absent variable, or a failed
// answer that left the field as it was sent: 0).
static inline UINT32 WriteAttributes(UINT32 Reported) {
  return Reported != 0 ? Reported : VARIABLE_ATTRIBUTES_DEFAULT;
}

// The readers of the special names can fail without a message (a variable
// that is absent or that the firmware will not read). They tell their caller,
// through an optional flag, whether they printed why they failed, and the
// caller names what could not be read when they did not.
static inline void ClearReported(bool *Reported) {
  if (Reported != NULL) {
    *Reported = false;
  }
}
static inline int FailReported(bool *Reported) {
  if (Reported != NULL) {
    *Reported = true;
  }
  return KEL_VARIABLE_FAILED;
}
void ReportUnreadable(const CHAR8 *VariableName);

#endif
