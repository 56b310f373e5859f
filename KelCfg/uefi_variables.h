// UEFI variables through the mailbox, and on them the boot order, the boot
// group orders and the platform language.
#ifndef KELCFG_UEFI_VARIABLES_H
#define KELCFG_UEFI_VARIABLES_H

#include "base.h"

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

#endif
