// SPDX-License-Identifier: MIT
// The special names: the UEFI variables that -r, -w and configuration files
// address by name beside the setup items. One row per name says how each of
// the three finds it and what it calls.
#ifndef KELCFG_SPECIAL_NAMES_H
#define KELCFG_SPECIAL_NAMES_H

#include <stddef.h>

#include "base.h"

// Reads the variable's text into Result, a buffer of ResultSize bytes, and
// prints it when WhetherPrint is not 0. When it fails, *Reported (unless
// null) says whether it printed why.
typedef int (*SPECIAL_READ)(char *Result, size_t ResultSize, int WhetherPrint, bool *Reported);
// Writes an order given as Argv[Begin] ("Name:First") to Argv[End - 1].
typedef int (*SPECIAL_ORDER_WRITE)(char **Argv, UINTN Begin, UINTN End, UINTN WhetherPrint);
// Writes a single text value.
typedef int (*SPECIAL_TEXT_WRITE)(const char *Text, int WhetherPrint);

// An order is written from a group of arguments, a text from one.
typedef enum { SPECIAL_ORDER, SPECIAL_TEXT } SPECIAL_KIND;

typedef struct {
  const char *Name;
  SPECIAL_KIND Kind;
  SPECIAL_READ Read; // -r, on the exact name
  size_t TextSize;
  // The writer of the name's -w key, to which -w routes every argument that
  // begins with the name: an order's takes the arguments grouped with it, a
  // text's the part after the argument's first ':'. The other is null; both
  // are for a name without a -w key.
  SPECIAL_ORDER_WRITE WriteOrder;
  SPECIAL_TEXT_WRITE WriteText;
  // Raised by a read-mode parse that meets a file line of exactly this name;
  // null: the name has no file line.
  UINT8 *BatchRead;
} SPECIAL_NAME;

// The rows, in the order -w tests the prefixes and the batch read writes the
// texts. The three orders come first; every order's text fits
// BOOT_ORDER_TEXT_SIZE bytes.
enum {
  SPECIAL_BOOT_ORDER,
  SPECIAL_UEFI_GROUP_ORDER,
  SPECIAL_LEGACY_GROUP_ORDER,
  SPECIAL_PLATFORM_LANG,
  SPECIAL_PLATFORM_LANG_CODES,
  SPECIAL_NAME_COUNT
};

extern const SPECIAL_NAME mSpecialNames[SPECIAL_NAME_COUNT];

// Of the texts only PlatformLang has a file line, so a file line that is no
// order is the language's.
static inline bool IsSpecialOrder(const SPECIAL_NAME *Row) { return Row->Kind == SPECIAL_ORDER; }

// Reads the row's text into Result (at least the row's TextSize bytes) as
// -r and the batch read do: a failure that printed nothing is named.
// Returns the reader's result.
int ReadSpecialText(const SPECIAL_NAME *Row, char *Result, int WhetherPrint);

// The batch-read flags of the four file lines; 0 at start, never cleared.
extern UINT8 RfBootOrderNeedRead;
extern UINT8 RfUefiBootOrderNeedRead;
extern UINT8 RfLegacyBootOrderNeedRead;
extern UINT8 RfLanguageNeedRead;

// The row -r reads for Name, -w writes for Argument, or a configuration line
// of the Length-byte Token stands for; null when none does.
const SPECIAL_NAME *SpecialRead(const char *Name);
const SPECIAL_NAME *SpecialWrite(const char *Argument);
const SPECIAL_NAME *SpecialLine(const char *Token, size_t Length);

#endif
