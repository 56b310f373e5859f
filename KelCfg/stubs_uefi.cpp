// Placeholders until the UEFI variable commands land.
#include "uefi_variables.h"

// Each body ignores its arguments and returns 1 at once, so a caller that takes nonzero for
// failure sees the command fail, with nothing printed and no buffer filled.
int ReadBootOrder(char *, int) { return 1; }
int WriteBootOrder(char **, UINTN, UINTN, UINTN) { return 1; }
int ReadUefiBootGroupOrder(char *, UINT8) { return 1; }
int ReadLegacyBootGroupOrder(char *, UINT8) { return 1; }
int WriteUefiGroupOrder(char **, UINTN, UINTN, UINTN) { return 1; }
int WriteLegacyGroupOrder(char **, UINTN, UINTN, UINTN) { return 1; }
int ReadPlatformLang(char *, int) { return 1; }
int ReadPlatformLangSupport(char *, int) { return 1; }
int WritePlatformLang(const char *, int) { return 1; }
