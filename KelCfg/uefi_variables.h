// SPDX-License-Identifier: MIT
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

// What a size probe found. An answer that gives no size and does not say
// "not found" is no proof of absence: the variable may well be there.
typedef enum { PROBE_FOUND, PROBE_ABSENT, PROBE_FAILED } PROBE_RESULT;
// The size probe told apart: *Size is the variable's size when found, else 0.
PROBE_RESULT ProbeVariable(const CHAR8 *VariableName, EFI_GUID *VendorGuid, UINT32 *Attributes, UINTN *Size);

// The read after a probe: obtains a zero-filled buffer of *Size + 1 bytes in
// Data and reads the variable with capacity *Size. 0 on success, *Size then
// being the bytes read; 1 otherwise, also without a request when *Size is
// more than one request can carry, and when the firmware answers another
// size than its probe reported (the variable is not the one probed). Every
// failure but the firmware's refusal prints why.
UINTN ReadProbedVariable(const CHAR8 *VariableName, EFI_GUID *VendorGuid, UINT32 *Attributes, UINTN *Size,
                         PoolPtr<UINT8> &Data);
// The probe and then the read of a variable: PROBE_FOUND with the variable
// in Data (as ReadProbedVariable leaves it) and its size in *Size,
// PROBE_ABSENT, or PROBE_FAILED when it may exist but cannot be read.
// *Attributes are those the probe reported.
PROBE_RESULT ProbeAndReadVariable(const CHAR8 *VariableName, EFI_GUID *VendorGuid, UINT32 *Attributes, UINTN *Size,
                                  PoolPtr<UINT8> &Data);

// The read of a variable whose probe reported Size bytes, into Data, which
// holds that many: 0 when the firmware answered them all, else 1 (with the
// reason printed when the answer was of another size).
UINTN ReadVariableOfSize(const CHAR8 *VariableName, EFI_GUID *VendorGuid, UINT32 *Attributes, UINTN Size, void *Data);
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

// The readers of the special names can fail without a message. They tell
// their caller, through an optional flag, whether they printed why they
// failed, and the caller names what could not be read when they did not.
// Given the flag, a reader fails unheard only where the variable is absent,
// so that a caller to which absence is no failure (the dump) can tell.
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
// "<Name> cannot be read: the firmware has no such variable".
void ReportAbsent(const CHAR8 *VariableName);
// "<Name> cannot be read: the firmware refused to read it": the variable
// may exist, but no answer gave it.
void ReportUnreadable(const CHAR8 *VariableName);
// The one of the two that a probe's result calls for; nothing when found.
void ReportProbe(const CHAR8 *VariableName, PROBE_RESULT Probe);

// A reader's failure other than absence. Said only to a caller that asks
// whether the reader spoke: to the others every failure is silent alike.
static inline int FailUnreadable(const CHAR8 *VariableName, bool *Reported) {
  if (Reported != NULL) {
    ReportUnreadable(VariableName);
  }
  return FailReported(Reported);
}

#endif
