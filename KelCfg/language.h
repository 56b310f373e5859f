// SPDX-License-Identifier: MIT
// The platform language: PlatformLang, chosen among the codes that
// PlatformLangCodes offers.
#ifndef KELCFG_LANGUAGE_H
#define KELCFG_LANGUAGE_H

#include <stddef.h>

#include "base.h"

// The result buffer the two readers assume.
#define LANGUAGE_TEXT_SIZE 4096

int ReadPlatformLang(char *LanguageResult, int WhetherPrint);
int ReadPlatformLangSupport(char *LanguageResult, int WhetherPrint);
int WritePlatformLang(const char *InputLanguage, int WhetherPrint);
int SetdefaultLang(void);

// The readers told the size of the caller's buffer. When one fails,
// *Reported (unless null) says whether it printed why.
int ReadPlatformLangSized(char *LanguageResult, size_t ResultSize, int WhetherPrint, bool *Reported);
int ReadPlatformLangSupportSized(char *LanguageResult, size_t ResultSize, int WhetherPrint, bool *Reported);

#endif
