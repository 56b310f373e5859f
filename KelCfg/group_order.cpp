// SPDX-License-Identifier: MIT
// The firmware's UEFI and legacy boot group orders. Both variants share one
// implementation; a small table holds what differs between them.
#include "group_order.h"

#include <stdio.h>
#include <string.h>

#include "KelSmiFlashInfo.h"
#include "pool.h"
#include "result_text.h"
#include "uefi_variables.h"

// Reads, writes and resets the two boot group orders, each a firmware variable holding one byte
// per group. The public functions only pick a variant and pass it to ReadGroupOrder,
// WriteGroupOrder or SetdefaultGroupOrder. A stored byte is the variant's CodeBase plus a position
// in mGroupNames, so reading subtracts the base and writing adds it. Nothing is kept between
// calls: each one probes the variable first and goes by what it finds.
#define GROUP_COUNT 6

typedef struct {
  const char *Variable;
  UINT8 CodeBase;
  const char *LineBegin;
  const char *WriteFailed;
  const char *SetBegin;
} GROUP_ORDER_VARIANT;

static constexpr GROUP_ORDER_VARIANT mUefiVariant = {"UefiBootGroupOrder", BM_MENU_TYPE_UEFI_MIN,
                                                     "UefiBootGroupOrder =", "WriteUefiGroupOrder failed",
                                                     "Set UefiBootGroupOrder :"};
static constexpr GROUP_ORDER_VARIANT mLegacyVariant = {"LegacyBootGroupOrder", BM_MENU_TYPE_LEGACY_MIN,
                                                       "LegacyBootGroupOrder =", "WriteLegacyGroupOrder failed",
                                                       "Set LegacyBootGroupOrder :"};

// The order here gives the codes their meaning: USB_DISK at position 2 is CodeBase + 2 in both
// variants. Moving a name would relabel the bytes already stored.
static constexpr const char *mGroupNames[GROUP_COUNT] = {"HDD", "ODD", "USB_DISK", "USB_ODD", "PXE", "OTHERS"};

// MAX counts as one past the last code, so each range must span exactly as many codes as there are
// names.
static_assert(BM_MENU_TYPE_UEFI_MAX - BM_MENU_TYPE_UEFI_MIN == GROUP_COUNT, "UEFI group codes");
static_assert(BM_MENU_TYPE_LEGACY_MAX - BM_MENU_TYPE_LEGACY_MIN == GROUP_COUNT, "legacy group codes");

static int ReadGroupOrder(const GROUP_ORDER_VARIANT *Variant, char *Result, size_t ResultSize, int WhetherPrint,
                          bool *Reported) {
  ClearReported(Reported);
  UINT32 Attributes = 0;
  UINTN Size = 0;
  PoolPtr<UINT8> Order;
  PROBE_RESULT Probe = ProbeAndReadVariable(Variant->Variable, &gKelGlobalVariableGuid, &Attributes, &Size, Order);
  if (Probe != PROBE_FOUND) {
    return Probe == PROBE_ABSENT ? KEL_VARIABLE_FAILED : FailUnreadable(Variant->Variable, Reported);
  }
  RESULT_TEXT Text;
  ResultTextStart(&Text, Result, ResultSize);
  bool Fits = ResultTextAppend(&Text, "%s", Variant->LineBegin);
  for (UINTN Index = 0; Fits && Index < Size; Index++) {
    // The mask brings the difference back to one byte, so a code below CodeBase becomes a large
    // position: CodeBase - 1 gives 0xFF. Such bytes fail the test below and are left out of the
    // text without a message.
    unsigned Position = (unsigned)(Order.get()[Index] - Variant->CodeBase) & 0xFF;
    if (Position < GROUP_COUNT) {
      Fits = ResultTextAppend(&Text, " %s", mGroupNames[Position]);
    }
  }
  if (!Fits || !ResultTextAppend(&Text, ";\n")) {
    printf("%s text does not fit the %zu-byte result buffer\n", Variant->Variable, ResultSize);
    return FailReported(Reported);
  }
  // Printing waits until the whole line is in Result, so an order that did not fit is never shown
  // in part. Bytes CodeBase + 4 and CodeBase give the names PXE HDD.
  if (WhetherPrint != 0) {
    printf("%s", Result);
  }
  return 0;
}

// The code of one token, or -1 after its refusal was printed.
static int GroupCode(const GROUP_ORDER_VARIANT *Variant, const char *Token, bool Named[GROUP_COUNT]) {
  for (int Position = 0; Position < GROUP_COUNT; Position++) {
    if (strcmp(Token, mGroupNames[Position]) != 0) {
      continue;
    }
    // Named lasts for all tokens of one order, which is how a second HDD is caught.
    if (Named[Position]) {
      puts("Input GroupOrder can not repeat");
      return -1;
    }
    Named[Position] = true;
    return Variant->CodeBase + Position;
  }
  printf("%s Invalid parameter\n", Token);
  return -1;
}

static int WriteGroupOrder(const GROUP_ORDER_VARIANT *Variant, char **Argv, UINTN GroupOrderBegin, UINTN GroupOrderEnd,
                           UINTN WhetherPrint) {
  UINT32 Attributes = 0;
  UINTN Current = 0;
  PROBE_RESULT Probe = ProbeVariable(Variant->Variable, &gKelGlobalVariableGuid, &Attributes, &Current);
  if (Probe != PROBE_FOUND) {
    ReportProbe(Variant->Variable, Probe);
    return KEL_VARIABLE_FAILED;
  }
  UINTN Count = GroupOrderEnd > GroupOrderBegin ? GroupOrderEnd - GroupOrderBegin : 0;
  if (Count != Current) {
    puts("Input GroupOrder must be equal with the current");
    return KEL_VALUE_REFUSED;
  }
  // No two tokens name the same group, so a valid order has at most six.
  UINT8 Codes[GROUP_COUNT];
  bool Named[GROUP_COUNT] = {false, false, false, false, false, false};
  for (UINTN Index = 0; Index < Count; Index++) {
    const char *Token = Argv[GroupOrderBegin + Index];
    const char *Colon = Index == 0 ? strchr(Token, ':') : NULL;
    int Code = GroupCode(Variant, Colon != NULL ? Colon + 1 : Token, Named);
    if (Code < 0) {
      return KEL_VALUE_REFUSED;
    }
    Codes[Index] = (UINT8)Code;
  }
  if (PasswordSetVariable(Variant->Variable, &gKelGlobalVariableGuid, WriteAttributes(Attributes), Count, Codes) !=
      0) {
    puts(Variant->WriteFailed);
    return KEL_VARIABLE_FAILED;
  }
  if (WhetherPrint != 0) {
    printf("%s", Variant->SetBegin);
    for (UINTN Index = 0; Index < Count; Index++) {
      printf(" %s", mGroupNames[Codes[Index] - Variant->CodeBase]);
    }
    printf("\n");
  }
  return 0;
}

// Resetting writes no order of its own: a data size of 0 is the UEFI request to delete a variable.
// One that is already absent therefore counts as success.
static int SetdefaultGroupOrder(const GROUP_ORDER_VARIANT *Variant) {
  UINT32 Attributes = 0;
  UINTN Size = 0;
  PROBE_RESULT Probe = ProbeVariable(Variant->Variable, &gKelGlobalVariableGuid, &Attributes, &Size);
  if (Probe != PROBE_FOUND) {
    return Probe == PROBE_ABSENT ? 0 : KEL_VARIABLE_FAILED;
  }
  return (int)PasswordSetVariable(Variant->Variable, &gKelGlobalVariableGuid, Attributes, 0, NULL);
}

int ReadUefiBootGroupOrderSized(char *Result, size_t ResultSize, int WhetherPrint, bool *Reported) {
  return ReadGroupOrder(&mUefiVariant, Result, ResultSize, WhetherPrint, Reported);
}

int ReadLegacyBootGroupOrderSized(char *Result, size_t ResultSize, int WhetherPrint, bool *Reported) {
  return ReadGroupOrder(&mLegacyVariant, Result, ResultSize, WhetherPrint, Reported);
}

// Result must have room for GROUP_ORDER_TEXT_SIZE bytes, as the caller passes no size.
int ReadUefiBootGroupOrder(char *Result, UINT8 WhetherPrint) {
  return ReadGroupOrder(&mUefiVariant, Result, GROUP_ORDER_TEXT_SIZE, WhetherPrint, NULL);
}

int ReadLegacyBootGroupOrder(char *Result, UINT8 WhetherPrint) {
  return ReadGroupOrder(&mLegacyVariant, Result, GROUP_ORDER_TEXT_SIZE, WhetherPrint, NULL);
}

int WriteUefiGroupOrder(char **Argv, UINTN GroupOrderBegin, UINTN GroupOrderEnd, UINTN WhetherPrint) {
  return WriteGroupOrder(&mUefiVariant, Argv, GroupOrderBegin, GroupOrderEnd, WhetherPrint);
}

int WriteLegacyGroupOrder(char **Argv, UINTN GroupOrderBegin, UINTN GroupOrderEnd, UINTN WhetherPrint) {
  return WriteGroupOrder(&mLegacyVariant, Argv, GroupOrderBegin, GroupOrderEnd, WhetherPrint);
}

int SetdefaultUefiGroupOrder(void) { return SetdefaultGroupOrder(&mUefiVariant); }

int SetdefaultLegacyGroupOrder(void) { return SetdefaultGroupOrder(&mLegacyVariant); }
