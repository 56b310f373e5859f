// UEFI variables through the mailbox, and on them the boot order, the boot
// group orders and the platform language.
#ifndef KELCFG_UEFI_VARIABLES_H
#define KELCFG_UEFI_VARIABLES_H

#include <stddef.h>

#include "base.h"
#include "pool.h"

#define BOOT_ORDER_TEXT_SIZE 65536
#define LANGUAGE_TEXT_SIZE 4096
#define GROUP_ORDER_TEXT_SIZE 4096

extern EFI_GUID gEfiGlobalVariableGuid;
extern EFI_GUID gKelGlobalVariableGuid;

UINTN PasswordGetVariable(const CHAR8 *VariableName, EFI_GUID *VendorGuid, UINT32 *Attributes, UINTN *DataSize,
                          void *Data);
UINTN PasswordSetVariable(const CHAR8 *VariableName, EFI_GUID *VendorGuid, UINT32 Attributes, UINTN DataSize,
                          void *Data);
void Ascii2Unicode(const CHAR8 *AsciiString, CHAR16 *UnicodeString);
void Unicode2Ascii(const CHAR16 *UnicodeString, CHAR8 *AsciiString);

int ReadBootOrder(char *Result, int WhetherPrint);
int WriteBootOrder(char **Argv, UINTN BootOrderBegin, UINTN BootOrderEnd, UINTN WhetherPrint);
int SetdefaultBootOrder(void);

int ReadUefiBootGroupOrder(char *Result, UINT8 WhetherPrint);
int ReadLegacyBootGroupOrder(char *Result, UINT8 WhetherPrint);
int WriteUefiGroupOrder(char **Argv, UINTN GroupOrderBegin, UINTN GroupOrderEnd, UINTN WhetherPrint);
int WriteLegacyGroupOrder(char **Argv, UINTN GroupOrderBegin, UINTN GroupOrderEnd, UINTN WhetherPrint);
int SetdefaultUefiGroupOrder(void);
int SetdefaultLegacyGroupOrder(void);

int ReadPlatformLang(char *LanguageResult, int WhetherPrint);
int ReadPlatformLangSupport(char *LanguageResult, int WhetherPrint);
int WritePlatformLang(const char *InputLanguage, int WhetherPrint);
int SetdefaultLang(void);

// Variants of the readers that are told the size of the caller's buffer; the
// forms above assume the smallest buffer any caller provides.
int ReadBootOrderSized(char *Result, size_t ResultSize, int WhetherPrint);
int ReadUefiBootGroupOrderSized(char *Result, size_t ResultSize, UINT8 WhetherPrint);
int ReadLegacyBootGroupOrderSized(char *Result, size_t ResultSize, UINT8 WhetherPrint);
int ReadPlatformLangSized(char *LanguageResult, size_t ResultSize, int WhetherPrint);
int ReadPlatformLangSupportSized(char *LanguageResult, size_t ResultSize, int WhetherPrint);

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
