// SPDX-License-Identifier: MIT
// The platform language from the command line, its silent read and its reset
// in-process.
#include <string.h>

#include "uefi_fixture.h"
#include "KelCfg/language.h"
#include "KelCfg/uefi_variables.h"

using namespace kelcfg_test;
using nlohmann::json;

namespace {

// Drives the language variables through the command line and through direct calls, on small
// machines made of PlatformLang, PlatformLangCodes and planned firmware faults. A variable is
// normally read in two requests: a probe of length 0, answered with the code below and the needed
// size, then a read of that size. A write first reads the list of codes, then asks for the current
// attributes, stores the new code and reads the list again for the printed line. Fault numbers and
// expected request counts depend on that order.
const char kTooSmall[] = "0x8000000000000005";

// The readOnly key is added only on request; other machines leave it out and take the default.
json Lang(const char *Code, unsigned Attributes = 7, bool ReadOnly = false) {
  json V = {{"name", "PlatformLang"}, {"attributes", Attributes}, {"ascii", Code}};
  if (ReadOnly) V["readOnly"] = true;
  return V;
}

// The default attributes 6 differ from the language's 7 on purpose: a write that picked up the
// list's attributes by mistake would show in the stored value.
json Codes(const char *List, unsigned Attributes = 6) {
  return {{"name", "PlatformLangCodes"}, {"attributes", Attributes}, {"ascii", List}};
}

TEST(CliLanguage, Reads) {
  const std::string Failed = kFailureLine;
  struct {
    const char *Name;
    json Variables;
    const char *Arg;
    std::string Out;
    int Status = 0;
    json Faults = json::array();
  } Cases[] = {
      {"language with list", json::array({Lang("en-US"), Codes("en-US;fr-FR")}), "PlatformLang",
       "PlatformLang = en-US;(en-US;fr-FR)\n"},
      {"language without list", json::array({Lang("en-US")}), "PlatformLang", "PlatformLang = en-US;\n"},
      {"no language", json::array({Codes("en-US;fr-FR")}), "PlatformLang", "get PlatformLang failed\n" + Failed, 1},
      {"list", json::array({Lang("en-US"), Codes("en-US;fr-FR")}), "PlatformLangCodes",
       "PlatformLangCodes = en-US;fr-FR;\n"},
      {"no list", json::array({Lang("en-US")}), "PlatformLangCodes", "get PlatformLangCodes failed\n" + Failed, 1},
      // Data without a NUL still ends where the data end.
      {"list without NUL", json::array({{{"name", "PlatformLangCodes"}, {"hex", "656E2D5553"}}}), "PlatformLangCodes",
       "PlatformLangCodes = en-US;\n"},
      // A probe the firmware refuses is no proof of absence, and says so.
      {"language whose probe is refused", json::array({Lang("en-US"), Codes("en-US;fr-FR")}), "PlatformLang",
       RefusedLine("PlatformLang") + Failed, 1, json::array({{{"sub", 71}, {"rc", "0x800000000000000F"}}})},
      {"list whose probe is refused", json::array({Lang("en-US"), Codes("en-US;fr-FR")}), "PlatformLangCodes",
       RefusedLine("PlatformLangCodes") + Failed, 1, json::array({{{"sub", 71}, {"rc", "0x800000000000000F"}}})},
      // A code holds what the firmware stored; no byte of it ends the line.
      {"control bytes in the codes", json::array({Lang("en-US\r"), Codes("en-US\n;fr-FR\x7F")}), "PlatformLang",
       "PlatformLang = en-US ;(en-US ;fr-FR )\n"},
  };
  for (const auto &C : Cases) {
    TestMachine M = TestMachine::FromJson(VariableMachine(C.Variables, C.Faults));
    CliResult R = M.Run({"-r", C.Arg});
    EXPECT_EQ(R.out, "Start Get value\n" + C.Out) << C.Name;
    EXPECT_EQ(R.status, C.Status) << C.Name;
  }
}

// The list is read before the line is printed, so that what its read says
// stands on a line of its own; a list the firmware answers wrongly is one
// that cannot be read.
TEST(CliLanguage, WhatTheListsReadSaysDoesNotSplitTheLine) {
  // Reading the language takes requests 1 and 2 and the list takes 3 and 4, so this fault spoils
  // the actual read of the list after a good probe. The probe reported 12 bytes: eleven characters
  // and the terminator.
  json Short = {{"sub", 71}, {"nth", 4}, {"answer", {{"variableLen", 5}}}};
  TestMachine M =
      TestMachine::FromJson(VariableMachine(json::array({Lang("en-US"), Codes("en-US;fr-FR")}), json::array({Short})));
  CliResult R = M.Run({"-r", "PlatformLang"});
  EXPECT_EQ(R.out, "Start Get value\n"
                   "Variable PlatformLangCodes: the firmware answered 5 bytes where its probe reported 12; answer "
                   "ignored\nPlatformLang = en-US;\n");
  // The list only adds to the line, so losing it does not make the command fail.
  EXPECT_EQ(R.status, 0);
}

TEST(CliLanguage, WriteSetsAnOfferedCode) {
  // Attributes 3 match neither the usual 7 nor the list's 6, so finding 3 stored afterwards shows
  // that they came from the variable itself.
  TestMachine M = TestMachine::FromJson(VariableMachine(json::array({Lang("en-US", 3), Codes("en-US;fr-FR")})));
  CliResult R = M.Run({"-w", "PlatformLang:fr-FR"});
  EXPECT_EQ(R.out, "Set PlatformLang = fr-FR;(en-US;fr-FR)\n");
  EXPECT_EQ(R.status, 0);
  json Stored = StoredVariable(M.State(), "PlatformLang");
  EXPECT_EQ(Stored["ascii"], "fr-FR");
  EXPECT_EQ(Stored["attributes"], 3);
  // Two requests read the list, one finds the attributes of the language and one stores "fr-FR"
  // with its terminator, six bytes. The last two read the list again for the text in parentheses.
  std::vector<std::string> Expected = {
      std::string("71 PlatformLangCodes len 0 rc ") + kTooSmall,
      "71 PlatformLangCodes len 12 rc 0x0",
      "71 PlatformLang len 12 rc 0x0",
      "72 PlatformLang len 6 rc 0x0",
      std::string("71 PlatformLangCodes len 0 rc ") + kTooSmall,
      "71 PlatformLangCodes len 12 rc 0x0",
  };
  EXPECT_EQ(VariableRequests(R.trace), Expected);
}

// When the probe of PlatformLang reports no attributes (the field stays as
// the tool sent it, 0: the language is absent, or the probe failed), the
// language is written with the usual ones (7), not with what the list's
// read left (6, volatile).
TEST(CliLanguage, WriteWithoutReportedAttributesKeepsTheLanguageNonVolatile) {
  // The first two requests of kind 71 read the list, so the fault with nth 3 hits the probe of the
  // language.
  const struct {
    const char *Name;
    json Variables;
    json Faults;
  } Cases[] = {
      {"absent language", json::array({Codes("en-US;fr-FR", 6)}), json::array()},
      {"failed probe", json::array({Lang("en-US", 7), Codes("en-US;fr-FR", 6)}),
       json::array({{{"sub", 71}, {"nth", 3}, {"rc", "0x8000000000000007"}}})},
  };
  for (const auto &C : Cases) {
    TestMachine M = TestMachine::FromJson(VariableMachine(C.Variables, C.Faults));
    CliResult R = M.Run({"-w", "PlatformLang:fr-FR"});
    EXPECT_EQ(R.out, "Set PlatformLang = fr-FR;(en-US;fr-FR)\n") << C.Name;
    EXPECT_EQ(R.status, 0) << C.Name;
    json Stored = StoredVariable(M.State(), "PlatformLang");
    EXPECT_EQ(Stored["ascii"], "fr-FR") << C.Name;
    // With 6 the language would be lost at the next restart, because the non-volatile bit is
    // missing.
    EXPECT_EQ(Stored["attributes"], 7) << C.Name;
  }
}

TEST(CliLanguage, RefusedWritesChangeNothing) {
  const char kNotOffered[] = "Input Language format error or not support\n";
  struct {
    const char *Name;
    json Variables;
    std::string Arg;
    std::string Out;
    // How far the write got. Two requests read the list, after which an unlisted code is refused;
    // one is a probe that finds no list; four means that the list, the language's probe and the
    // rejected store were all sent.
    size_t Requests;
    int Status; // 2: refused by the tool; 1: the firmware could not
  } Cases[] = {
      {"prefix", json::array({Lang("en-US"), Codes("en-US;fr-FR")}), "fr", kNotOffered, 2, 2},
      {"longer", json::array({Lang("en-US"), Codes("en-US;fr-FR")}), "en-USx", kNotOffered, 2, 2},
      {"case", json::array({Lang("en-US"), Codes("en-US;fr-FR")}), "en-us", kNotOffered, 2, 2},
      {"whole list", json::array({Lang("en-US"), Codes("en-US;fr-FR")}), "en-US;fr-FR", kNotOffered, 2, 2},
      {"empty", json::array({Lang("en-US"), Codes("en-US;fr-FR")}), "", kNotOffered, 2, 2},
      {"no list", json::array({Lang("en-US")}), "en-US", "get PlatformLangCodes failed\n", 1, 1},
      {"protected", json::array({Lang("en-US", 7, true), Codes("en-US;fr-FR")}), "fr-FR", "SetVariable Failed\n", 4,
       1},
  };
  // A code must match one whole entry, letter case included: "fr" is only the start of an entry
  // and "en-US;fr-FR" spans two, so both are refused.
  for (const auto &C : Cases) {
    TestMachine M = TestMachine::FromJson(VariableMachine(C.Variables));
    CliResult R = M.Run({"-w", "PlatformLang:" + C.Arg});
    EXPECT_EQ(R.out, C.Out + kFailureLine) << C.Name;
    EXPECT_EQ(R.status, C.Status) << C.Name;
    EXPECT_EQ(StoredVariable(M.State(), "PlatformLang")["ascii"], "en-US") << C.Name;
    EXPECT_EQ(VariableRequests(R.trace).size(), C.Requests) << C.Name;
  }
}

TEST(CliLanguage, ListThatCannotBeReadStopsTheWrite) {
  TestMachine M =
      TestMachine::FromJson(VariableMachine(json::array({Lang("en-US"), Codes("en-US;fr-FR")}),
                                            json::array({{{"sub", 71}, {"nth", 2}, {"rc", "0x8000000000000007"}}})));
  CliResult R = M.Run({"-w", "PlatformLang:fr-FR"});
  EXPECT_EQ(R.out, kelcfg_test::RefusedLine("PlatformLangCodes") + kFailureLine);
  EXPECT_EQ(R.status, 1);
  EXPECT_EQ(VariableRequests(R.trace).size(), 2u);
  EXPECT_EQ(StoredVariable(M.State(), "PlatformLang")["ascii"], "en-US");
}

using LanguageInProcess = InProcessMachine;

TEST_F(LanguageInProcess, SilentReadsLeaveTheStoredBytes) {
  Start(json::array({Lang("zh-CN"), Codes("en-US;zh-CN")}));
  // Filled with 'x' so that a terminator found later was written by the call and was not there
  // before.
  std::vector<char> Result(LANGUAGE_TEXT_SIZE, 'x');
  int Rc = -1;
  EXPECT_EQ(Printed([&] { Rc = ReadPlatformLang(Result.data(), 0); }), "");
  EXPECT_EQ(Rc, 0);
  // The length is given explicitly so that the terminating NUL is compared too.
  EXPECT_EQ(std::string(Result.data(), 6), std::string("zh-CN\0", 6));
  EXPECT_EQ(ReadPlatformLangSupport(Result.data(), 0), 0);
  EXPECT_STREQ(Result.data(), "en-US;zh-CN");
}

TEST_F(LanguageInProcess, SilentReadOfAnAbsentLanguagePrintsNothing) {
  Start(json::array({Codes("en-US")}));
  std::vector<char> Result(LANGUAGE_TEXT_SIZE, 'x');
  int Rc = -1;
  EXPECT_EQ(Printed([&] { Rc = ReadPlatformLang(Result.data(), 0); }), "");
  EXPECT_EQ(Rc, 1);
  // The stored list takes six bytes with its terminator, so it cannot fit in four.
  EXPECT_EQ(Printed([&] { Rc = ReadPlatformLangSupportSized(Result.data(), 4, 1, nullptr); }), "");
  EXPECT_EQ(Rc, 1) << "a list longer than the buffer is not read";
}

// The stored bytes and a terminator after them: a value of exactly the
// buffer's size leaves no room for it and is not read; one byte less is.
TEST_F(LanguageInProcess, AValueOfTheBuffersSizeIsNotRead) {
  Start(json::array({Codes("en-US")}));
  // "en-US" is stored as six bytes with its NUL, and the reader puts one more NUL after the data.
  // Size 6 is therefore one too small and 7 just fits.
  for (size_t Size : {6u, 7u}) {
    // The four bytes past the stated size act as a guard and must still be 'x' afterwards.
    std::vector<char> Result(Size + 4, 'x');
    int Rc = -1;
    EXPECT_EQ(Printed([&] { Rc = ReadPlatformLangSupportSized(Result.data(), Size, 0, nullptr); }), "");
    EXPECT_EQ(Rc, Size == 6 ? 1 : 0) << Size;
    // A refused read leaves all ten bytes alone. A good one writes the six stored bytes and a NUL,
    // followed by the four guard bytes.
    std::string Expected = Size == 6 ? std::string(10, 'x') : std::string("en-US\0\0xxxx", 11);
    EXPECT_EQ(std::string(Result.begin(), Result.end()), Expected) << Size;
  }
}

// A list without its terminator ends with its data: the last code is taken
// whole and no further.
TEST(CliLanguage, AListWithoutItsTerminatorEndsWithItsData) {
  json Unterminated = {{"name", "PlatformLangCodes"}, {"hex", "656E2D55533B66722D4652"}}; // en-US;fr-FR
  TestMachine M = TestMachine::FromJson(VariableMachine(json::array({Lang("en-US"), Unterminated})));
  // The extra 'x' must not match: the last code ends where the data end, with no terminator to
  // mark the place.
  CliResult R = M.Run({"-w", "PlatformLang:fr-FRx"});
  EXPECT_EQ(R.out, std::string("Input Language format error or not support\n") + kFailureLine);
  R = M.Run({"-w", "PlatformLang:fr-FR"});
  EXPECT_EQ(R.out, "Set PlatformLang = fr-FR;(en-US;fr-FR)\n");
  EXPECT_EQ(R.status, 0);
  EXPECT_EQ(StoredVariable(M.State(), "PlatformLang")["ascii"], "fr-FR");
}

TEST_F(LanguageInProcess, ResetWritesTheFirstOfferedCode) {
  struct {
    // The text of the list, except in the last row, where it is only a label and the loop supplies
    // the raw bytes. A list that starts with ";" has an empty first code, so a lone NUL is stored.
    const char *List;
    std::vector<UINT8> Stored;
  } Cases[] = {
      {"en-US;fr-FR", {'e', 'n', '-', 'U', 'S', 0}},
      {"zh-CN", {'z', 'h', '-', 'C', 'N', 0}},
      {";en-US", {0}},
      // Without a terminator the one code ends with the data.
      {"unterminated zh-CN", {'z', 'h', '-', 'C', 'N', 0}},
  };
  for (const auto &C : Cases) {
    json List = Codes(C.List);
    // The prefix has 13 characters, space included. The bytes are given in hex because the ascii
    // form would add a terminator.
    if (strncmp(C.List, "unterminated ", 13) == 0) List = {{"name", "PlatformLangCodes"}, {"hex", "7A682D434E"}};
    Start(json::array({Lang("fr-FR", 3), List}));
    EXPECT_EQ(Printed([&] { EXPECT_EQ(SetdefaultLang(), 0) << C.List; }), "");
    const kelsim::Variable *V = Stored("PlatformLang", gEfiGlobalVariableGuid);
    ASSERT_NE(V, nullptr);
    EXPECT_EQ(V->data, C.Stored) << C.List;
    // The reset replaces the text but keeps the attributes the variable already had.
    EXPECT_EQ(V->attributes, 3u);
  }
}

TEST_F(LanguageInProcess, ResetFailures) {
  Start(json::array({Lang("fr-FR")}));
  int Rc = -1;
  EXPECT_EQ(Printed([&] { Rc = SetdefaultLang(); }), "get PlatformLangCodes failed\n");
  EXPECT_EQ(Rc, 1);

  Start(json::array({Lang("fr-FR", 7, true), Codes("en-US")}));
  // Unlike a missing list, a store that the firmware rejects prints nothing here; the caller
  // learns of it only from the result.
  EXPECT_EQ(Printed([&] { Rc = SetdefaultLang(); }), "");
  EXPECT_EQ(Rc, 1);
  // The language is probed only for its attributes and its old text is never fetched, so the store
  // follows at once. It is answered with the UEFI status for a write-protected variable.
  std::vector<std::string> Expected = {
      std::string("71 PlatformLangCodes len 0 rc ") + kTooSmall, "71 PlatformLangCodes len 6 rc 0x0",
      std::string("71 PlatformLang len 0 rc ") + kTooSmall, "72 PlatformLang len 6 rc 0x8000000000000008"};
  EXPECT_EQ(Requests(), Expected);
}

} // namespace
