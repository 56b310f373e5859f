// SPDX-License-Identifier: MIT
// The variable requests on the mailbox: name layout, the 40-character limit,
// the size probe, deletion, the bounds on sizes, and the name conversions.
#include <string.h>

#include "KelSmiFlashInfo.h"
#include "uefi_fixture.h"
#include "KelCfg/uefi_variables.h"

using namespace kelcfg_test;
using nlohmann::json;

namespace {

// Exactly the longest name allowed; k41 is one character over it.
const std::string k40(40, 'N');
const std::string k41(41, 'N');

// Reads the name straight from the mailbox buffer as the last request left it, so Start must have
// run and a request been made. Each unit is two bytes.
std::vector<CHAR16> NameUnits(size_t Count) {
  std::vector<CHAR16> Units(Count);
  memcpy(Units.data(), gSmiFlashDataMapped->Buffer + offsetof(VARIABLE_STRUCT, VariableName), Count * 2);
  return Units;
}

using UefiVariables = InProcessMachine;

TEST_F(UefiVariables, NameTravelsAsCodeUnitsAndLeavesLaterUnitsAlone) {
  Start(json::array());
  UINT32 Attributes = 0;
  UINTN Size = 0;
  PasswordGetVariable("ABCDEFGHIJKLMNOP", &gEfiGlobalVariableGuid, &Attributes, &Size, NULL);
  PasswordGetVariable("Boot000A", &gEfiGlobalVariableGuid, &Attributes, &Size, NULL);
  std::vector<CHAR16> Expected = {0x42, 0x6F, 0x6F, 0x74, 0x30, 0x30, 0x30, 0x41, 0, 'J', 'K'};
  EXPECT_EQ(NameUnits(11), Expected);
  std::vector<UINT8> Guid(16);
  memcpy(Guid.data(), gSmiFlashDataMapped->Buffer + offsetof(VARIABLE_STRUCT, VariableGuid), 16);
  // The GUID in memory order: its first three fields are little-endian, so 8BE4DF61 starts with 61
  // DF E4 8B.
  std::vector<UINT8> GlobalBytes = {0x61, 0xDF, 0xE4, 0x8B, 0xCA, 0x93, 0xD2, 0x11,
                                    0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C};
  EXPECT_EQ(Guid, GlobalBytes);
  // This GUID is compared from the constant itself; no request carries it here.
  memcpy(Guid.data(), &gKelGlobalVariableGuid, 16);
  std::vector<UINT8> KelBytes = {0x21, 0x9E, 0x3A, 0x5C, 0x44, 0x7B, 0x0E, 0x4D,
                                 0xA1, 0xF6, 0x2E, 0x8D, 0x0B, 0x7C, 0x4A, 0x93};
  EXPECT_EQ(Guid, KelBytes);
}

TEST_F(UefiVariables, FortyCharacterNameFillsTheNameAreaWithoutTerminator) {
  Start(json::array({{{"name", k40}, {"guid", "kel"}, {"hex", "0102"}}}));
  UINT32 Attributes = 0;
  // The size is known and given at once, so one request is enough and no probe comes first.
  UINTN Size = 2;
  UINT8 Data[2] = {0, 0};
  EXPECT_EQ(PasswordGetVariable(k40.c_str(), &gKelGlobalVariableGuid, &Attributes, &Size, Data), 0u);
  EXPECT_EQ(Data[0], 1);
  EXPECT_EQ(Data[1], 2);
  // All 40 units are letters, with no zero among them. The trace below shows that the firmware
  // side still reads the name in full.
  EXPECT_EQ(NameUnits(40), std::vector<CHAR16>(40, 'N'));
  EXPECT_EQ(Requests(), std::vector<std::string>{"71 " + k40 + " len 2 rc 0x0"});
}

TEST_F(UefiVariables, FortyOneCharacterNameIsRefusedBeforeAnyRequest) {
  Start(json::array());
  // Values that a refused call must leave as they are; the checks after the two calls look for
  // them again.
  UINT32 Attributes = 0x55;
  UINTN Size = 9;
  UINT8 Data = 0xEE;
  std::string Out = Printed([&] {
    EXPECT_EQ(PasswordGetVariable(k41.c_str(), &gEfiGlobalVariableGuid, &Attributes, &Size, &Data), 1u);
    EXPECT_EQ(PasswordSetVariable(k41.c_str(), &gEfiGlobalVariableGuid, 7, 1, &Data), 1u);
  });
  EXPECT_EQ(Out, "Input variable name more than MAX_EFI_VARIABLE_NAME_LENGTH:40\n"
                 "Input variable name more than MAX_EFI_VARIABLE_NAME_LENGTH:40\n");
  EXPECT_EQ(Attributes, 0x55u);
  EXPECT_EQ(Size, 9u);
  EXPECT_EQ(Data, 0xEE);
  // Looks at the whole trace, not only at variable requests, so a request of another kind would
  // fail the test too.
  EXPECT_TRUE(Trace().empty());
}

TEST_F(UefiVariables, SizeProbeThenRead) {
  Start(json::array({{{"name", "Six"}, {"attributes", 3}, {"hex", "A1A2A3A4A5A6"}}}));
  UINT32 Attributes = 0;
  UINTN Size = 0;
  // A probe passes size 0 and no buffer. It returns 1 like a failure, yet fills in the size and
  // the attributes, and the read below uses that size.
  EXPECT_EQ(PasswordGetVariable("Six", &gEfiGlobalVariableGuid, &Attributes, &Size, NULL), 1u);
  EXPECT_EQ(Size, 6u);
  EXPECT_EQ(Attributes, 3u);
  // Two bytes longer than the variable, so that a copy past its six bytes would show in the last
  // two.
  std::vector<UINT8> Data(8, 0xEE);
  EXPECT_EQ(PasswordGetVariable("Six", &gEfiGlobalVariableGuid, &Attributes, &Size, Data.data()), 0u);
  EXPECT_EQ(Data, (std::vector<UINT8>{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xEE, 0xEE}));

  Attributes = 0x99;
  Size = 0;
  EXPECT_EQ(PasswordGetVariable("Absent", &gEfiGlobalVariableGuid, &Attributes, &Size, NULL), 1u);
  // Both probes return 1, and the size tells them apart: 6 for a variable that exists, 0 for one
  // that does not.
  EXPECT_EQ(Size, 0u);
  // The codes are the UEFI errors: ending in 5 the buffer is too small, ending in E the variable
  // is not found.
  std::vector<std::string> Expected = {"71 Six len 0 rc 0x8000000000000005", "71 Six len 6 rc 0x0",
                                       "71 Absent len 0 rc 0x800000000000000E"};
  EXPECT_EQ(Requests(), Expected);
}

TEST_F(UefiVariables, SetOfNoDataDeletes) {
  Start(json::array({{{"name", "Gone"}, {"hex", "01"}}}));
  EXPECT_EQ(PasswordSetVariable("Gone", &gEfiGlobalVariableGuid, 7, 0, NULL), 0u);
  EXPECT_EQ(Stored("Gone", gEfiGlobalVariableGuid), nullptr);
  // The second deletion finds nothing and fails, but unlike an oversized write it does reach the
  // firmware, as the trace shows.
  EXPECT_EQ(PasswordSetVariable("Gone", &gEfiGlobalVariableGuid, 7, 0, NULL), 1u);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"72 Gone len 0 rc 0x0", "72 Gone len 0 rc 0x800000000000000E"}));
}

TEST_F(UefiVariables, DataBeyondOneRequestIsRefusedWithoutARequest) {
  Start(json::array());
  // One byte over the limit, 3989 against 3988.
  std::vector<UINT8> Data(VARIABLE_DATA_MAX + 1, 0x5A);
  std::string Out = Printed(
      [&] { EXPECT_EQ(PasswordSetVariable("Big", &gEfiGlobalVariableGuid, 7, Data.size(), Data.data()), 1u); });
  EXPECT_EQ(Out, "Variable Big: 3989 bytes exceed the 3988 bytes one request can carry; nothing written\n");
  EXPECT_TRUE(Trace().empty());

  // Now exactly 3988 bytes, which must be accepted: the limit itself is allowed.
  Data.pop_back();
  EXPECT_EQ(PasswordSetVariable("Big", &gEfiGlobalVariableGuid, 7, Data.size(), Data.data()), 0u);
  ASSERT_NE(Stored("Big", gEfiGlobalVariableGuid), nullptr);
  EXPECT_EQ(Stored("Big", gEfiGlobalVariableGuid)->data, Data);
}

// A firmware that claims to answer more than the capacity it was given is
// not believed: nothing is copied. One byte over is as wrong as over the
// mailbox's 3988 bytes.
TEST_F(UefiVariables, AnswerLargerThanTheCapacityIsRefused) {
  for (UINT64 Answered : {5ull, 4000ull}) {
    // The fault applies to the second read request only. The probe is the first and gets the true
    // size of 4; the read that follows gets the false answer.
    Start(json::array({{{"name", "Four"}, {"hex", "01020304"}}}),
          json::array({{{"sub", 71}, {"nth", 2}, {"answer", {{"variableLen", Answered}}}}}));
    UINT32 Attributes = 0;
    UINTN Size = 0;
    PasswordGetVariable("Four", &gEfiGlobalVariableGuid, &Attributes, &Size, NULL);
    ASSERT_EQ(Size, 4u);
    // One byte more than the capacity given, so that copying a five-byte answer would show in the
    // last element.
    UINT8 Data[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    std::string Out = Printed(
        [&] { EXPECT_EQ(PasswordGetVariable("Four", &gEfiGlobalVariableGuid, &Attributes, &Size, Data), 1u); });
    EXPECT_EQ(Out, "Variable Four: the firmware answered " + std::to_string(Answered) +
                       " bytes for a 4-byte buffer; answer ignored\n");
    // The size takes the firmware's claim even though nothing was copied, so after a failure it
    // does not tell how much of the buffer is filled.
    EXPECT_EQ(Size, Answered);
    EXPECT_EQ(std::vector<UINT8>(Data, Data + 5), std::vector<UINT8>(5, 0xEE)) << Answered;
  }
}

// A buffer larger than the mailbox does not widen what an answer may claim:
// the mailbox's 3988 bytes are taken, a claim of one more is not.
TEST_F(UefiVariables, AnswerLargerThanTheMailboxIsRefusedWhateverTheBuffer) {
  const std::vector<UINT8> Full(VARIABLE_DATA_MAX, 0x5A);
  std::string Hex;
  for (size_t K = 0; K < Full.size(); K++) Hex += "5A";
  for (UINT64 Answered : {(UINT64)VARIABLE_DATA_MAX, (UINT64)VARIABLE_DATA_MAX + 1}) {
    Start(json::array({{{"name", "Full"}, {"hex", Hex}}}),
          json::array({{{"sub", 71}, {"nth", 1}, {"answer", {{"variableLen", Answered}}}}}));
    std::vector<UINT8> Data(4000, 0xEE);
    UINT32 Attributes = 0;
    UINTN Size = Data.size();
    UINTN Status = 0;
    std::string Out = Printed(
        [&] { Status = PasswordGetVariable("Full", &gEfiGlobalVariableGuid, &Attributes, &Size, Data.data()); });
    EXPECT_EQ(Size, Answered);
    if (Answered == VARIABLE_DATA_MAX) {
      EXPECT_EQ(Status, 0u);
      EXPECT_EQ(Out, "");
      EXPECT_EQ(std::vector<UINT8>(Data.begin(), Data.begin() + VARIABLE_DATA_MAX), Full);
    } else {
      EXPECT_EQ(Status, 1u);
      EXPECT_EQ(Out, "Variable Full: the firmware answered 3989 bytes for a 4000-byte buffer; answer ignored\n");
      EXPECT_EQ(Data, std::vector<UINT8>(4000, 0xEE));
    }
  }
}

TEST(UefiNameConversion, WideningAndNarrowing) {
  // Seven letters and the terminator fill the array exactly.
  CHAR16 Wide[8];
  Ascii2Unicode("Setup01", Wide);
  EXPECT_EQ(std::vector<CHAR16>(Wide, Wide + 8), (std::vector<CHAR16>{'S', 'e', 't', 'u', 'p', '0', '1', 0}));

  CHAR8 Narrow[8];
  // Filled with a non-zero byte, so that the final zero can only come from the conversion.
  memset(Narrow, 0x7F, sizeof Narrow);
  Unicode2Ascii(Wide, Narrow);
  EXPECT_EQ(std::string(Narrow, 8), std::string("Setup01\0", 8));

  const CHAR16 Chinese[] = {'A', 0x4E2D, 0x00E9, 0};
  // Narrowing keeps the low byte of each unit: 0x4E2D becomes 0x2D and 0x00E9 becomes 0xE9.
  // Different wide names can therefore give the same narrow one.
  Unicode2Ascii(Chinese, Narrow);
  EXPECT_EQ(std::string(Narrow, 4), std::string("A\x2D\xE9\0", 4));
}

} // namespace
