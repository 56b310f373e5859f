// SPDX-License-Identifier: MIT
// The emulated firmware's variable store: what sub-functions 71 and 72
// answer, what they store, and what they trace.
#include <string.h>

#include "KelSmiFlashInfo.h"
#include "uefi_fixture.h"
#include "KelCfg/uefi_variables.h"

using namespace kelcfg_test;
using nlohmann::json;

namespace {

using SmiVariables = InProcessMachine;

// By value: the packed field cannot be bound to a reference.
EFI_STATUS LastRc() { return gSmiFlashDataMapped->ReturnCode; }

// Reads the length from the mailbox itself, so it shows the firmware's answer and not what the
// calling function made of it.
UINT64 AnsweredLength() {
  UINT64 Length = 0;
  memcpy(&Length, gSmiFlashDataMapped->Buffer + offsetof(VARIABLE_STRUCT, VariableLen), sizeof Length);
  return Length;
}

// A set request written by hand, for what the tool itself never sends.
void RawSet(const CHAR16 *Name, size_t Units, UINT64 Length) {
  // Attributes and data stay zero. Units counts 16-bit units including the terminator, and Length
  // is only claimed, since no data is copied to match it. The outcome is left in the mailbox for
  // LastRc.
  memset(gSmiFlashDataMapped->Buffer, 0, SMI_BUFFER_SIZE);
  memcpy(gSmiFlashDataMapped->Buffer, Name, Units * 2);
  memcpy(gSmiFlashDataMapped->Buffer + offsetof(VARIABLE_STRUCT, VariableGuid), &gEfiGlobalVariableGuid, 16);
  memcpy(gSmiFlashDataMapped->Buffer + offsetof(VARIABLE_STRUCT, VariableLen), &Length, sizeof Length);
  gSmiFlashDataMapped->SubFunction = SUBFUNCTION_SET_VARIABLE;
  SendMailboxSmi();
}

TEST_F(SmiVariables, GetAnswers) {
  Start(json::array({{{"name", "V"}, {"guid", "kel"}, {"attributes", 3}, {"hex", "0A0B0C"}}}));
  UINT32 Attributes = 0x77;
  UINTN Size = 2;
  UINT8 Data[3] = {0, 0, 0};
  PasswordGetVariable("V", &gEfiGlobalVariableGuid, &Attributes, &Size, Data);
  EXPECT_EQ(LastRc(), EFI_NOT_FOUND) << "same name, other GUID";
  EXPECT_EQ(AnsweredLength(), 0u);
  EXPECT_EQ(Attributes, 0x77u) << "an absent variable has no attributes to report";

  // One byte less than the variable holds. The refusal still reports the attributes and puts the
  // needed 3 into Size, which the next call uses as it is.
  Size = 2;
  PasswordGetVariable("V", &gKelGlobalVariableGuid, &Attributes, &Size, Data);
  EXPECT_EQ(LastRc(), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 3u);
  EXPECT_EQ(Attributes, 3u);

  // Cleared so that the 3 seen afterwards comes from the successful get and not from the refused
  // one.
  Attributes = 0;
  PasswordGetVariable("V", &gKelGlobalVariableGuid, &Attributes, &Size, Data);
  EXPECT_EQ(LastRc(), EFI_SUCCESS);
  EXPECT_EQ(Data[2], 0x0C);
  EXPECT_EQ(Attributes, 3u);
  EXPECT_FALSE(Modified());

  // The local variable hides the method of the same name, hence this->.
  std::vector<json> Trace = this->Trace();
  ASSERT_EQ(Trace.size(), 3u);
  // The traced length is the 2 bytes the caller offered, not the 0 that was answered.
  EXPECT_EQ(Trace[0], json::parse(R"({"seq":1,"sub":71,"offset":0,"size":0,"variable":"V","guid":"global","len":2,
                                     "rc":"0x800000000000000E"})"));
  EXPECT_EQ(Trace[2]["guid"], "kel");
  EXPECT_EQ(Trace[2]["len"], 3);
}

TEST_F(SmiVariables, SetStoresReplacesAndDeletes) {
  // No GUID is given, which places the variable under the global one.
  Start(json::array({{{"name", "Old"}, {"attributes", 3}, {"hex", "01"}}}));
  UINT8 Same = 1;
  // The function returns 0 for success and 1 for failure; the firmware's own status is read
  // through LastRc.
  EXPECT_EQ(PasswordSetVariable("Old", &gEfiGlobalVariableGuid, 3, 1, &Same), 0u);
  EXPECT_FALSE(Modified()) << "the same bytes are no change";

  UINT8 Data[2] = {5, 6};
  EXPECT_EQ(PasswordSetVariable("Old", &gEfiGlobalVariableGuid, 3, 2, Data), 0u);
  EXPECT_TRUE(Modified());
  EXPECT_EQ(Stored("Old", gEfiGlobalVariableGuid)->data, (std::vector<UINT8>{5, 6}));

  // A new variable without attributes gets those of a usual persistent one.
  EXPECT_EQ(PasswordSetVariable("New", &gKelGlobalVariableGuid, 0, 1, Data), 0u);
  // Stored answers null for an absent variable, so this has to stop the test before the pointer is
  // used.
  ASSERT_NE(Stored("New", gKelGlobalVariableGuid), nullptr);
  // 7 is non-volatile, boot service and runtime access together: 1 + 2 + 4.
  EXPECT_EQ(Stored("New", gKelGlobalVariableGuid)->attributes, 7u);

  // A size of 0 deletes. Deleting again fails, as there is nothing left to remove.
  EXPECT_EQ(PasswordSetVariable("Old", &gEfiGlobalVariableGuid, 3, 0, NULL), 0u);
  EXPECT_EQ(Stored("Old", gEfiGlobalVariableGuid), nullptr);
  EXPECT_EQ(PasswordSetVariable("Old", &gEfiGlobalVariableGuid, 3, 0, NULL), 1u);
  EXPECT_EQ(LastRc(), EFI_NOT_FOUND);
}

TEST_F(SmiVariables, RefusedSets) {
  Start(json::array({{{"name", "Fixed"}, {"readOnly", true}, {"hex", "01"}},
                     {{"name", "PlatformLangCodes"}, {"ascii", "en-US;fr-FR"}}}));
  struct {
    const char *Name;
    const char *Data;
    UINTN Size;
    EFI_STATUS Rc;
  } Cases[] = {
      {"Fixed", "\x02", 1, EFI_WRITE_PROTECTED},           {"Fixed", NULL, 0, EFI_WRITE_PROTECTED},
      {"PlatformLang", "de-DE", 6, EFI_INVALID_PARAMETER}, {"PlatformLang", "en-US;fr-FR", 12, EFI_INVALID_PARAMETER},
      {"PlatformLang", "fr-FR", 6, EFI_SUCCESS},
  };
  for (const auto &C : Cases) {
    PasswordSetVariable(C.Name, &gEfiGlobalVariableGuid, 7, C.Size, (void *)C.Data);
    EXPECT_EQ(LastRc(), C.Rc) << C.Name << " " << (C.Data ? C.Data : "delete");
  }
  EXPECT_EQ(Stored("Fixed", gEfiGlobalVariableGuid)->data, std::vector<UINT8>{1});
  EXPECT_EQ(Stored("PlatformLang", gEfiGlobalVariableGuid)->data, (std::vector<UINT8>{'f', 'r', '-', 'F', 'R', 0}));

  // What only a malformed request holds: data beyond the mailbox, a name
  // outside ASCII, no name at all.
  const CHAR16 Big[] = {'B', 0};
  RawSet(Big, 2, VARIABLE_DATA_MAX + 1);
  EXPECT_EQ(LastRc(), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Stored("B", gEfiGlobalVariableGuid), nullptr);
  const CHAR16 Wide[] = {'B', 0x4E2D, 0};
  RawSet(Wide, 3, 1);
  EXPECT_EQ(LastRc(), EFI_INVALID_PARAMETER);
  RawSet(Wide + 2, 1, 1);
  EXPECT_EQ(LastRc(), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Trace().back()["variable"], "");
  EXPECT_EQ(machine().variables.size(), 3u);
}

} // namespace
