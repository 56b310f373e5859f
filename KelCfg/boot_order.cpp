// SPDX-License-Identifier: MIT
// The UEFI boot order: shown with the descriptions of its visible options,
// rewritten from hexadecimal option numbers, and reset by deleting it and the
// options it names.
#include "boot_order.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "KelSmiFlashInfo.h"
#include "firmware_text.h"
#include "pool.h"
#include "result_text.h"
#include "uefi_variables.h"

#define LOAD_OPTION_ACTIVE 0x00000001
#define LOAD_OPTION_HIDDEN 0x00000008
#define LOAD_OPTION_DESCRIPTION_OFFSET 6
#define BOOT_OPTION_NAME_SIZE 20
#define BOOT_ORDER_MAX_ENTRIES (VARIABLE_DATA_MAX / 2)
// The longest description a load option that fits one request can carry.
#define DESCRIPTION_MAX_UNITS ((VARIABLE_DATA_MAX - LOAD_OPTION_DESCRIPTION_OFFSET) / 2)

static const char mBootOrderName[] = "BootOrder";

static UINT16 EntryAt(const UINT8 *Order, UINTN Index) {
  return (UINT16)(Order[2 * Index] | Order[2 * Index + 1] << 8);
}

// The description line of an entry whose option does not exist.
static const char mNoSuchOption[] = "(no such boot option)";

// Probe and read of one boot option; the option is left in Option. An
// option that does not exist is no failure: the boot manager skips it, and
// firmware leaves such entries behind when a device goes.
static PROBE_RESULT ReadBootOption(UINT16 Number, PoolPtr<UINT8> &Option, UINTN *Size) {
  char Name[BOOT_OPTION_NAME_SIZE];
  snprintf(Name, sizeof Name, "Boot%04X", Number);
  UINT32 Attributes = 0;
  PROBE_RESULT Probe = ProbeAndReadVariable(Name, &gEfiGlobalVariableGuid, &Attributes, Size, Option);
  if (Probe == PROBE_FAILED) {
    puts("Getvariable failed");
  }
  return Probe;
}

// Active and not hidden; an option too short for its attributes is neither.
static bool IsListed(const UINT8 *Option, UINTN Size) {
  UINT32 Attributes = 0;
  if (Size < sizeof Attributes) {
    return false;
  }
  memcpy(&Attributes, Option, sizeof Attributes);
  return (Attributes & LOAD_OPTION_ACTIVE) != 0 && (Attributes & LOAD_OPTION_HIDDEN) == 0;
}

// The narrowed description; one without its zero unit ends with the data.
static void NarrowDescription(const UINT8 *Option, UINTN Size, CHAR8 *Description) {
  CHAR16 Units[DESCRIPTION_MAX_UNITS + 1];
  UINTN Count = 0;
  if (Size > LOAD_OPTION_DESCRIPTION_OFFSET) {
    Count = (Size - LOAD_OPTION_DESCRIPTION_OFFSET) / 2;
  }
  if (Count > DESCRIPTION_MAX_UNITS) {
    Count = DESCRIPTION_MAX_UNITS;
  }
  memcpy(Units, Option + LOAD_OPTION_DESCRIPTION_OFFSET, Count * sizeof(CHAR16));
  Units[Count] = 0;
  Unicode2Ascii(Units, Description);
  // Narrowing makes a line end of U+010A too.
  OneLineText(Description, strlen(Description));
}

static bool TextFull(size_t ResultSize) {
  printf("BootOrder text does not fit the %zu-byte result buffer\n", ResultSize);
  return false;
}

// Whether an entry is shown: its option is listed, or is missing, which
// the user must see to mend.
static bool IsShown(PROBE_RESULT Probe, const UINT8 *Option, UINTN Size) {
  return Probe == PROBE_ABSENT || IsListed(Option, Size);
}

// The order line, shown entries only.
static bool AppendOrderLine(RESULT_TEXT *Text, const UINT8 *Order, UINTN Entries) {
  if (!ResultTextAppend(Text, "BootOrder =")) {
    return TextFull(Text->Size);
  }
  for (UINTN Index = 0; Index < Entries; Index++) {
    PoolPtr<UINT8> Option;
    UINTN Size = 0;
    PROBE_RESULT Probe = ReadBootOption(EntryAt(Order, Index), Option, &Size);
    if (Probe == PROBE_FAILED) {
      return false;
    }
    if (IsShown(Probe, Option.get(), Size) && !ResultTextAppend(Text, " %04X", EntryAt(Order, Index))) {
      return TextFull(Text->Size);
    }
  }
  if (!ResultTextAppend(Text, "\n")) {
    return TextFull(Text->Size);
  }
  return true;
}

static bool AppendDescriptionLines(RESULT_TEXT *Text, const UINT8 *Order, UINTN Entries, int WhetherPrint) {
  CHAR8 Description[DESCRIPTION_MAX_UNITS + 1];
  for (UINTN Index = 0; Index < Entries; Index++) {
    PoolPtr<UINT8> Option;
    UINTN Size = 0;
    UINT16 Number = EntryAt(Order, Index);
    PROBE_RESULT Probe = ReadBootOption(Number, Option, &Size);
    if (Probe == PROBE_FAILED) {
      return false;
    }
    if (!IsShown(Probe, Option.get(), Size)) {
      continue;
    }
    if (Probe == PROBE_ABSENT) {
      snprintf(Description, sizeof Description, "%s", mNoSuchOption);
    } else {
      NarrowDescription(Option.get(), Size, Description);
    }
    size_t Start = Text->Length;
    if (!ResultTextAppend(Text, ";Boot%04X = %s\n", Number, Description)) {
      return TextFull(Text->Size);
    }
    if (WhetherPrint != 0) {
      printf("%s", Text->Buffer + Start);
    }
  }
  return true;
}

// The current BootOrder into Order, with the attributes its probe reported.
static PROBE_RESULT ReadCurrentOrder(PoolPtr<UINT8> &Order, UINTN *Size, UINT32 *Attributes) {
  return ProbeAndReadVariable(mBootOrderName, &gEfiGlobalVariableGuid, Attributes, Size, Order);
}

int ReadBootOrderSized(char *Result, size_t ResultSize, int WhetherPrint, bool *Reported) {
  ClearReported(Reported);
  UINT32 Attributes = 0;
  UINTN Size = 0;
  PoolPtr<UINT8> Order;
  PROBE_RESULT Current = ReadCurrentOrder(Order, &Size, &Attributes);
  if (Current != PROBE_FOUND) {
    return Current == PROBE_ABSENT ? KEL_VARIABLE_FAILED : FailUnreadable(mBootOrderName, Reported);
  }
  UINTN Entries = Size / 2;
  RESULT_TEXT Text;
  ResultTextStart(&Text, Result, ResultSize);
  if (!AppendOrderLine(&Text, Order.get(), Entries)) {
    return FailReported(Reported);
  }
  if (WhetherPrint != 0) {
    printf("%s", Text.Buffer);
  }
  if (!AppendDescriptionLines(&Text, Order.get(), Entries, WhetherPrint)) {
    return FailReported(Reported);
  }
  return 0;
}

int ReadBootOrder(char *Result, int WhetherPrint) {
  return ReadBootOrderSized(Result, BOOT_ORDER_TEXT_SIZE, WhetherPrint, NULL);
}

// Hexadecimal as option numbers are written: blanks, an optional 0x, digits
// up to the first other character; the low 16 bits of the value.
static UINT16 ParseOptionNumber(const char *Text) {
  while (isspace((unsigned char)*Text)) {
    Text++;
  }
  if (Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    Text += 2;
  }
  UINT64 Value = 0;
  for (; isxdigit((unsigned char)*Text); Text++) {
    int Digit = isdigit((unsigned char)*Text) ? *Text - '0' : tolower((unsigned char)*Text) - 'a' + 10;
    Value = Value * 16 + (UINT64)Digit;
  }
  return (UINT16)Value;
}

// The entries of the current order that the new one must keep: those it
// does not name whose boot option exists but is hidden or inactive, so that
// an order written from what the reader shows never loses them. An entry
// whose option does not exist is shown, so one the new order leaves out is
// one the user drops, which is how such an entry is mended. Appended to
// Order after its Named entries, *Count being the new count. False, with the
// reason printed, when an option that may exist cannot be read: which to
// keep is then unknown.
static bool KeepUnlistedEntries(UINT16 *Order, UINTN Named, const UINT8 *Current, UINTN CurrentEntries, UINTN *Count) {
  *Count = Named;
  for (UINTN Index = 0; Index < CurrentEntries && *Count < BOOT_ORDER_MAX_ENTRIES; Index++) {
    UINT16 Number = EntryAt(Current, Index);
    bool IsNamed = false;
    for (UINTN K = 0; K < Named && !IsNamed; K++) {
      IsNamed = Order[K] == Number;
    }
    if (IsNamed) {
      continue;
    }
    UINTN Size = 0;
    PoolPtr<UINT8> Option;
    PROBE_RESULT Probe = ReadBootOption(Number, Option, &Size);
    if (Probe == PROBE_FAILED) {
      return false;
    }
    if (!IsShown(Probe, Option.get(), Size)) {
      Order[(*Count)++] = Number;
    }
  }
  return true;
}

int WriteBootOrder(char **Argv, UINTN BootOrderBegin, UINTN BootOrderEnd, UINTN WhetherPrint) {
  UINTN Named = BootOrderEnd > BootOrderBegin ? BootOrderEnd - BootOrderBegin : 0;
  if (Named == 0 || Named > BOOT_ORDER_MAX_ENTRIES) {
    printf("BootOrder takes 1 to %d entries; %llu given, nothing written\n", BOOT_ORDER_MAX_ENTRIES,
           (unsigned long long)Named);
    return KEL_VALUE_REFUSED;
  }
  PoolPtr<UINT16> Order((UINT16 *)AllocateZeroPool(BOOT_ORDER_MAX_ENTRIES * sizeof(UINT16)));
  if (!Order) {
    puts("Allocate buffer fail");
    return KEL_VARIABLE_FAILED;
  }
  for (UINTN Index = 0; Index < Named; Index++) {
    const char *Text = Argv[BootOrderBegin + Index];
    const char *Colon = Index == 0 ? strchr(Text, ':') : NULL;
    Order.get()[Index] = ParseOptionNumber(Colon != NULL ? Colon + 1 : Text);
  }
  // The order is written only with what it must keep known, so that no
  // entry is lost to a read that failed.
  UINT32 Attributes = 0;
  UINTN Size = 0;
  UINTN Entries = Named;
  PoolPtr<UINT8> Current;
  PROBE_RESULT Found = ReadCurrentOrder(Current, &Size, &Attributes);
  if (Found == PROBE_FAILED) {
    ReportUnreadable(mBootOrderName);
  }
  if (Found == PROBE_FAILED ||
      (Found == PROBE_FOUND && !KeepUnlistedEntries(Order.get(), Named, Current.get(), Size / 2, &Entries))) {
    puts("WriteBootOrder failed");
    return KEL_VARIABLE_FAILED;
  }
  UINT8 Bytes[2 * BOOT_ORDER_MAX_ENTRIES];
  for (UINTN Index = 0; Index < Entries; Index++) {
    Bytes[2 * Index] = (UINT8)(Order.get()[Index] & 0xFF);
    Bytes[2 * Index + 1] = (UINT8)(Order.get()[Index] >> 8);
  }
  if (PasswordSetVariable(mBootOrderName, &gEfiGlobalVariableGuid, WriteAttributes(Attributes), 2 * Entries, Bytes) !=
      0) {
    puts("WriteBootOrder failed");
    return KEL_VARIABLE_FAILED;
  }
  if (WhetherPrint != 0) {
    printf("Set BootOrder :");
    for (UINTN Index = 0; Index < Entries; Index++) {
      printf(" %04X", Order.get()[Index]);
    }
    printf("\n");
  }
  return 0;
}

int SetdefaultBootOrder(void) {
  UINT32 Attributes = 0;
  UINTN Size = 0;
  PoolPtr<UINT8> Order;
  PROBE_RESULT Current = ReadCurrentOrder(Order, &Size, &Attributes);
  if (Current != PROBE_FOUND) {
    return Current == PROBE_ABSENT ? 0 : KEL_VARIABLE_FAILED;
  }
  // Every option goes, whatever became of the one before; one that stays
  // makes the reset fail.
  int Result = 0;
  for (UINTN Index = 0; Index < Size / 2; Index++) {
    char Name[BOOT_OPTION_NAME_SIZE];
    snprintf(Name, sizeof Name, "Boot%04X", EntryAt(Order.get(), Index));
    if (DeleteVariable(Name, &gEfiGlobalVariableGuid, Attributes) != 0) {
      Result = KEL_VARIABLE_FAILED;
    }
  }
  if (PasswordSetVariable(mBootOrderName, &gEfiGlobalVariableGuid, Attributes, 0, NULL) != 0) {
    Result = KEL_VARIABLE_FAILED;
  }
  return Result;
}
