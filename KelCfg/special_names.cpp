// SPDX-License-Identifier: MIT
// The table of the special names.
#include "special_names.h"

#include <string.h>

#include "boot_order.h"
#include "group_order.h"
#include "language.h"
#include "uefi_variables.h"

UINT8 RfBootOrderNeedRead = 0;
UINT8 RfUefiBootOrderNeedRead = 0;
UINT8 RfLegacyBootOrderNeedRead = 0;
UINT8 RfLanguageNeedRead = 0;

constexpr SPECIAL_NAME mSpecialNames[SPECIAL_NAME_COUNT] = {
    {"BootOrder", SPECIAL_ORDER, ReadBootOrderSized, BOOT_ORDER_TEXT_SIZE, WriteBootOrder, NULL, &RfBootOrderNeedRead},
    {"UefiBootGroupOrder", SPECIAL_ORDER, ReadUefiBootGroupOrderSized, GROUP_ORDER_TEXT_SIZE, WriteUefiGroupOrder,
     NULL, &RfUefiBootOrderNeedRead},
    {"LegacyBootGroupOrder", SPECIAL_ORDER, ReadLegacyBootGroupOrderSized, GROUP_ORDER_TEXT_SIZE,
     WriteLegacyGroupOrder, NULL, &RfLegacyBootOrderNeedRead},
    {"PlatformLang", SPECIAL_TEXT, ReadPlatformLangSized, LANGUAGE_TEXT_SIZE, NULL, WritePlatformLang,
     &RfLanguageNeedRead},
    {"PlatformLangCodes", SPECIAL_TEXT, ReadPlatformLangSupportSized, LANGUAGE_TEXT_SIZE, NULL, NULL, NULL},
};

// What the users of the table take for granted about every row. The writers
// are left out: under the sanitizers a function's address is no constant.
static constexpr bool RowIsSound(const SPECIAL_NAME &Row, size_t Position) {
  // The rows the enum names as orders are those of that kind, and the batch
  // read and the dump read them all into one buffer of the boot order's size.
  bool IsOrder = Row.Kind == SPECIAL_ORDER;
  if (IsOrder != (Position <= SPECIAL_LEGACY_GROUP_ORDER)) {
    return false;
  }
  return !IsOrder || Row.TextSize <= BOOT_ORDER_TEXT_SIZE;
}

static constexpr bool TableIsSound(void) {
  for (size_t Position = 0; Position < SPECIAL_NAME_COUNT; Position++) {
    if (!RowIsSound(mSpecialNames[Position], Position)) {
      return false;
    }
  }
  return true;
}

static_assert(TableIsSound(), "special names");

int ReadSpecialText(const SPECIAL_NAME *Row, char *Result, int WhetherPrint) {
  bool Reported = false;
  int Status = Row->Read(Result, Row->TextSize, WhetherPrint, &Reported);
  // Given the flag, a reader fails unheard only where the variable is absent.
  if (Status != 0 && !Reported) {
    ReportAbsent(Row->Name);
  }
  return Status;
}

const SPECIAL_NAME *SpecialRead(const char *Name) {
  for (const SPECIAL_NAME &Row : mSpecialNames) {
    if (strcmp(Name, Row.Name) == 0) {
      return &Row;
    }
  }
  return NULL;
}

const SPECIAL_NAME *SpecialWrite(const char *Argument) {
  for (const SPECIAL_NAME &Row : mSpecialNames) {
    bool HasKey = Row.WriteOrder != NULL || Row.WriteText != NULL;
    if (HasKey && strncmp(Argument, Row.Name, strlen(Row.Name)) == 0) {
      return &Row;
    }
  }
  return NULL;
}

const SPECIAL_NAME *SpecialLine(const char *Token, size_t Length) {
  for (const SPECIAL_NAME &Row : mSpecialNames) {
    if (Row.BatchRead != NULL && strlen(Row.Name) == Length && memcmp(Row.Name, Token, Length) == 0) {
      return &Row;
    }
  }
  return NULL;
}
