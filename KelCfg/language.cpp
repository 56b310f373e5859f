// SPDX-License-Identifier: MIT
// The platform language: PlatformLang, chosen among the codes that
// PlatformLangCodes offers.
#include "language.h"

#include <stdio.h>
#include <string.h>

#include "KelSmiFlashInfo.h"
#include "firmware_text.h"
#include "pool.h"
#include "uefi_variables.h"

static const char mLangName[] = "PlatformLang";
static const char mLangCodesName[] = "PlatformLangCodes";

// Probe and read of a text variable into the caller's buffer, which then
// holds the stored bytes, as they are printed, and always a terminator
// after them. Every caller prints the text, none compares it. Absent: the
// message (when asked for) and 1; any other failure: 1, and why to a caller
// that asks.
static int ReadLanguageText(const char *Name, const char *AbsentMessage, char *Result, size_t ResultSize,
                            int WhetherPrint, bool *Reported) {
  ClearReported(Reported);
  UINT32 Attributes = 0;
  UINTN Size = 0;
  PROBE_RESULT Probe = ProbeVariable(Name, &gEfiGlobalVariableGuid, &Attributes, &Size);
  if (Probe == PROBE_ABSENT) {
    if (WhetherPrint == 0) {
      return KEL_VARIABLE_FAILED;
    }
    puts(AbsentMessage);
    return FailReported(Reported);
  }
  if (Probe == PROBE_FAILED || Size >= ResultSize ||
      ReadVariableOfSize(Name, &gEfiGlobalVariableGuid, &Attributes, Size, Result) != 0) {
    return FailUnreadable(Name, Reported);
  }
  Result[Size] = '\0';
  OneLineText(Result, Size);
  return 0;
}

// Prefix, the language and ';', then "(list)\n", or a bare newline when the
// list cannot be read. The list is read first, so that what its read may
// say does not split the line. False when there was no buffer to read it
// into, which is said.
static bool PrintWithOfferedCodes(const char *Prefix, const char *Language) {
  PoolPtr<char> Codes((char *)AllocateZeroPool(LANGUAGE_TEXT_SIZE));
  bool Read = Codes && ReadPlatformLangSupportSized(Codes.get(), LANGUAGE_TEXT_SIZE, 0, NULL) == 0;
  if (!Codes) {
    puts("Allocate buffer fail");
  }
  printf("%s%s;", Prefix, Language);
  if (Read) {
    printf("(%s)\n", Codes.get());
  } else {
    printf("\n");
  }
  return (bool)Codes;
}

int ReadPlatformLangSized(char *LanguageResult, size_t ResultSize, int WhetherPrint, bool *Reported) {
  if (ReadLanguageText(mLangName, "get PlatformLang failed", LanguageResult, ResultSize, WhetherPrint, Reported) !=
      0) {
    return KEL_VARIABLE_FAILED;
  }
  if (WhetherPrint != 0 && !PrintWithOfferedCodes("PlatformLang = ", LanguageResult)) {
    return FailReported(Reported);
  }
  return 0;
}

int ReadPlatformLangSupportSized(char *LanguageResult, size_t ResultSize, int WhetherPrint, bool *Reported) {
  if (ReadLanguageText(mLangCodesName, "get PlatformLangCodes failed", LanguageResult, ResultSize, WhetherPrint,
                       Reported) != 0) {
    return KEL_VARIABLE_FAILED;
  }
  if (WhetherPrint != 0) {
    printf("PlatformLangCodes = %s;\n", LanguageResult);
  }
  return 0;
}

int ReadPlatformLang(char *LanguageResult, int WhetherPrint) {
  return ReadPlatformLangSized(LanguageResult, LANGUAGE_TEXT_SIZE, WhetherPrint, NULL);
}

int ReadPlatformLangSupport(char *LanguageResult, int WhetherPrint) {
  return ReadPlatformLangSupportSized(LanguageResult, LANGUAGE_TEXT_SIZE, WhetherPrint, NULL);
}

// The offered list, NUL-terminated in List; *Size is its probed size. Only
// its absence is printed; *Reported says whether a failure was.
static bool ReadOfferedList(PoolPtr<UINT8> &List, UINTN *Size, bool *Reported) {
  ClearReported(Reported);
  UINT32 Attributes = 0;
  PROBE_RESULT Probe = ProbeVariable(mLangCodesName, &gEfiGlobalVariableGuid, &Attributes, Size);
  if (Probe == PROBE_ABSENT) {
    puts("get PlatformLangCodes failed");
    FailReported(Reported);
    return false;
  }
  if (Probe == PROBE_FAILED) {
    return false;
  }
  UINTN Read = *Size;
  return ReadProbedVariable(mLangCodesName, &gEfiGlobalVariableGuid, &Attributes, &Read, List) == 0;
}

// The attributes to write PlatformLang with: a read made only for them.
// Buffer holds Capacity bytes (may be 0).
static UINT32 LanguageAttributes(UINT8 *Buffer, UINTN Capacity) {
  UINT32 Attributes = 0;
  PasswordGetVariable(mLangName, &gEfiGlobalVariableGuid, &Attributes, &Capacity, Buffer);
  return WriteAttributes(Attributes);
}

// Exact, case-sensitive match against one of the ';'-separated codes.
static bool IsOffered(const char *List, const char *Input) {
  size_t InputLength = strlen(Input);
  const char *Code = List;
  for (;;) {
    const char *End = strchr(Code, ';');
    size_t Length = End != NULL ? (size_t)(End - Code) : strlen(Code);
    if (Length == InputLength && memcmp(Code, Input, Length) == 0) {
      return true;
    }
    if (End == NULL) {
      return false;
    }
    Code = End + 1;
  }
}

int WritePlatformLang(const char *InputLanguage, int WhetherPrint) {
  PoolPtr<UINT8> List;
  UINTN Size = 0;
  bool Reported = false;
  if (!ReadOfferedList(List, &Size, &Reported)) {
    if (!Reported) {
      ReportUnreadable(mLangCodesName);
    }
    return KEL_VARIABLE_FAILED;
  }
  if (!IsOffered((const char *)List.get(), InputLanguage)) {
    puts("Input Language format error or not support");
    return KEL_VALUE_REFUSED;
  }
  UINT32 Attributes = LanguageAttributes(List.get(), Size);
  if (PasswordSetVariable(mLangName, &gEfiGlobalVariableGuid, Attributes, strlen(InputLanguage) + 1,
                          (void *)InputLanguage) != 0) {
    puts("SetVariable Failed");
    return KEL_VARIABLE_FAILED;
  }
  // The language is set, but a confirmation cut short fails the run.
  if (WhetherPrint != 0 && !PrintWithOfferedCodes("Set PlatformLang = ", InputLanguage)) {
    return KEL_VARIABLE_FAILED;
  }
  return 0;
}

int SetdefaultLang(void) {
  PoolPtr<UINT8> List;
  UINTN Size = 0;
  if (!ReadOfferedList(List, &Size, NULL)) {
    return KEL_VARIABLE_FAILED;
  }
  char *Default = (char *)List.get();
  char *End = strchr(Default, ';');
  if (End != NULL) {
    *End = '\0';
  }
  // The list's buffer holds the default code now, so this read asks for no
  // data.
  UINT32 Attributes = LanguageAttributes(NULL, 0);
  return (int)PasswordSetVariable(mLangName, &gEfiGlobalVariableGuid, Attributes, strlen(Default) + 1, Default);
}
