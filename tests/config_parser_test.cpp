// SPDX-License-Identifier: MIT
// The configuration-file parser and its base routines, in-process against a
// small emulated machine: the records, kept texts, messages and flags a file
// gives.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "baselibs.h"
#include "KelCfg/catalogue.h"
#include "catalogue_fixture.h"
#include "KelCfg/channel.h"
#include "cli_harness.h"
#include "KelCfg/config_parser.h"
#include "emulated_machine.h"
#include "pool.h"
#include "KelCfg/special_names.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// --- TrimString -----------------------------------------------------------

TEST(TrimString, CutsBlanksOnlyOnBothSides) {
  // Only spaces count as blanks: tabs at the ends stay, and so do spaces inside the text. Text of
  // blanks alone becomes empty.
  const struct {
    const char *In, *Out;
  } Cases[] = {
      {"Name", "Name"}, {"  Name  ", "Name"}, {"\tName\t", "\tName\t"}, {" a b ", "a b"}, {"   ", ""}, {"", ""},
  };
  for (const auto &C : Cases) {
    // The table holds literals, which must not be written to, so the function gets a writable
    // copy; the + 1 takes the terminator along.
    std::vector<char> Text(C.In, C.In + strlen(C.In) + 1);
    EXPECT_STREQ(TrimString(Text.data()), C.Out) << "'" << C.In << "'";
  }
}

// --- LibReadFile ----------------------------------------------------------

class LibReadFileTest : public testing::Test {
protected:
  std::string Write(const std::string &Name, const std::string &Bytes) {
    std::string Path = dir_.File(Name);
    kelcfg_test::WriteFile(Path, Bytes);
    return Path;
  }
  // googletest makes a new fixture object for each test, so each one starts with an empty
  // directory that is removed afterwards.
  kelcfg_test::ScopedTempDir dir_;
};

TEST_F(LibReadFileTest, ReturnsTheBytesAndTheSize) {
  // The length is given because the text contains a zero byte; without it the string would end
  // there, after 8 of the 10 bytes.
  std::string Bytes("A = 1;\r\n\0B", 10);
  std::string Path = Write("in.cfg", Bytes);
  UINT32 Size = 0;
  CaptureStdout();
  UINT8 *Data = LibReadFile(Path.data(), &Size, NULL);
  EXPECT_EQ(GetCapturedStdout(), "");
  ASSERT_NE(Data, nullptr);
  EXPECT_EQ(Size, 10u);
  EXPECT_EQ(std::string((char *)Data, Size), Bytes);
  FreePool(Data);
}

TEST_F(LibReadFileTest, AlignsTheStartWhenTheAllocationIsAsked) {
  std::string Path = Write("in.cfg", "0123456789");
  for (UINT32 Align : {16u, 64u, 4096u}) {
    // One variable serves both ways: it goes in as the wanted alignment and comes back as the file
    // size.
    UINT32 AlignOrSize = Align;
    UINT8 *Real = NULL;
    UINT8 *Data = LibReadFile(Path.data(), &AlignOrSize, &Real);
    ASSERT_NE(Data, nullptr);
    EXPECT_EQ((uintptr_t)Data % Align, 0u);
    // The aligned start lies less than Align bytes into the allocation.
    EXPECT_GE(Data, Real);
    EXPECT_LT(Data, Real + Align);
    EXPECT_EQ(AlignOrSize, 10u);
    EXPECT_EQ(std::string((char *)Data, 10), "0123456789");
    // Real is the start of the allocation and must be freed; Data may point inside it.
    FreePool(Real);
  }
}

TEST_F(LibReadFileTest, EmptyFileGivesABufferOfSizeZero) {
  std::string Path = Write("empty.cfg", "");
  // A value that cannot be the result, so the check for 0 proves that the size was written.
  UINT32 Size = 99;
  UINT8 *Data = LibReadFile(Path.data(), &Size, NULL);
  // An empty file must differ from a failure, which gives null.
  ASSERT_NE(Data, nullptr);
  EXPECT_EQ(Size, 0u);
  FreePool(Data);
}

TEST_F(LibReadFileTest, FailuresPrintWhyAndGiveNull) {
  std::string Missing = dir_.File("missing.cfg");
  std::string Large = dir_.File("large.cfg");
  int Fd = open(Large.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(Fd, 0);
  // 0x100000000 is 4294967296, the first size that a UINT32 cannot hold.
  ASSERT_EQ(ftruncate(Fd, 0x100000000LL), 0); // sparse: no disk space used
  close(Fd);
  // The cases fail at three different points: opening the file, checking its size, and reading it,
  // as a directory opens but cannot be read.
  const struct {
    std::string Path, Out;
  } Cases[] = {
      {Missing, "fopen " + Missing + " error!\n"},
      {Large, Large + " is too large (4294967296 bytes); the file must be smaller than 4 GiB\n"},
      {dir_.path(), "Cannot read " + dir_.path() + ": Is a directory\n"},
  };
  for (const auto &C : Cases) {
    // The 7 must still be there afterwards: a failed read leaves the caller's size alone.
    UINT32 Size = 7;
    CaptureStdout();
    UINT8 *Data = LibReadFile((CHAR8 *)C.Path.c_str(), &Size, NULL);
    EXPECT_EQ(GetCapturedStdout(), C.Out);
    EXPECT_EQ(Data, nullptr);
    EXPECT_EQ(Size, 7u);
  }
}

TEST_F(LibReadFileTest, NoMemoryForTheFile) {
  std::string Path = Write("in.cfg", "abc");
  UINT32 Size = 0;
  PoolFailAllocation(1);
  CaptureStdout();
  UINT8 *Data = LibReadFile(Path.data(), &Size, NULL);
  // Switched off before the checks, so that a failing one cannot leave it set for later tests.
  PoolFailAllocation(0);
  EXPECT_EQ(GetCapturedStdout(), "malloc error! (L:3 + 0)\n");
  EXPECT_EQ(Data, nullptr);
}

// --- ReadFileToBuffer -----------------------------------------------------

// The configuration-file items and an ordered list without elements. No
// variables: the special lines are tested on the command line.
nlohmann::json ParserMachine() {
  nlohmann::json Items = kelcfg_test::ConfigFileItems();
  Items.push_back({{"name", "Nothing"}, {"kind", "orderedlist"}, {"width", 1}, {"options", nlohmann::json::array()}});
  return {{"format", 1}, {"items", Items}};
}

typedef std::vector<std::pair<std::string, UINT64>> Records;

// What one parse gave, decoded from the raw buffers so that tests can compare it with plain
// tables.
struct ParseResult {
  EFI_STATUS status = 0;
  Records records;
  std::vector<std::string> kept;
  std::string out;
};

class ParserTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(catalogue_.Load(ParserMachine()), 0);
    // These flags are globals that a parse raises, so one set by an earlier test would still be
    // seen here.
    RfBootOrderNeedRead = RfUefiBootOrderNeedRead = RfLegacyBootOrderNeedRead = RfLanguageNeedRead = 0;
  }

  // Runs ReadFileToBuffer on a copy of Text and turns its record array and kept texts into lists.
  // Printed messages are captured, so a test can check them along with the status. With Keep false
  // the parser gets NULL in place of the buffer for kept texts.
  ParseResult Parse(const std::string &Text, UINT8 Mode, bool Keep = true) {
    ParseResult R;
    // The 0xEE filling marks bytes that were never written; the loop over the kept texts below
    // relies on it to find their end.
    std::vector<UINT8> Buffer(ConfigRecordBufferSize(), 0xEE);
    std::vector<UINT8> Kept(ConfigKeptTextSize((UINT32)Text.size()), 0xEE);
    // The copy has no terminator, so the parser has the size alone to tell where the text ends.
    std::vector<UINT8> Data(Text.begin(), Text.end());
    // An odd number that is no multiple of the record size, so the modulo check below fails if the
    // parser leaves it unset.
    UINT32 BufferSize = 12345;
    CaptureStdout();
    R.status = ReadFileToBuffer(Data.data(), (UINT32)Data.size(), Mode, Buffer.data(), &BufferSize,
                                Keep ? Kept.data() : NULL, NULL);
    R.out = GetCapturedStdout();
    EXPECT_EQ(BufferSize % sizeof(UPDATE_VALUE_PARAMETER), 0u);
    for (UINT32 Offset = 0; Offset < BufferSize; Offset += sizeof(UPDATE_VALUE_PARAMETER)) {
      UPDATE_VALUE_PARAMETER Record;
      // Copied out because a byte buffer does not promise the alignment a record needs.
      memcpy(&Record, Buffer.data() + Offset, sizeof Record);
      // strnlen stays within the field even when a name fills it without a terminator.
      R.records.push_back(
          {std::string(Record.NameString, strnlen(Record.NameString, NAME_STRING_SIZE)), Record.ModifyValue});
    }
    // Kept texts lie back to back; the first byte never written ends them.
    for (size_t Offset = 0; Keep && Offset < Kept.size() && Kept[Offset] != 0xEE;) {
      const char *Text0 = (const char *)Kept.data() + Offset;
      R.kept.push_back(Text0);
      // The texts "a" and "b" take the bytes a 0 b 0: the offsets are 0, then 2, then 4, where
      // 0xEE ends the loop. An empty text is a single zero byte and still counts as an entry.
      Offset += strlen(Text0) + 1;
    }
    return R;
  }

  kelcfg_test::LoadedCatalogue catalogue_;
};

const UINT8 kRead = 0;
const UINT8 kWrite = 1;

TEST_F(ParserTest, LinesAndValuePositions) {
  // Numbers follow C notation here: 16, 020 and 0x10 all give 16. A second blank before '=' moves
  // the value position, so that line gives 0 and not 5. A refused value leaves no record but keeps
  // its text, so Kept can be longer than Expect. An unknown name leaves neither.
  const struct {
    const char *Name;
    std::string Text;
    UINT8 Mode;
    Records Expect;
    std::vector<std::string> Kept;
    std::string Out;
  } Cases[] = {
      {"hex value, kept text",
       "Speed = 0x10;( 0x0 0x10 ) text\n",
       kWrite,
       {{"Speed", 0x10}},
       {"( 0x0 0x10 ) text"},
       ""},
      {"read mode: value 0", "Speed = 0x10;( 0x0 0x10 ) text\n", kRead, {{"Speed", 0}}, {"( 0x0 0x10 ) text"}, ""},
      {"decimal", "Speed = 16;\n", kWrite, {{"Speed", 16}}, {""}, ""},
      {"octal", "Speed = 020;\n", kWrite, {{"Speed", 16}}, {""}, ""},
      {"no ';': empty kept text", "Speed = 7\n", kWrite, {{"Speed", 7}}, {""}, ""},
      {"no blanks: one token", "Speed=0x1;\n", kWrite, {}, {}, "Speed=0x1; not found\n"},
      {"two blanks read at '='", "Speed  = 5;\n", kWrite, {{"Speed", 0}}, {""}, ""},
      {"name alone", "Speed\n", kWrite, {{"Speed", 0}}, {""}, ""},
      {"' ;' is no comment", " ;x\n", kRead, {}, {}, ";x not found\n"},
      {"comment", ";Speed = 5;\n", kWrite, {}, {}, ""},
      {"white space only", " \t \n", kWrite, {}, {}, ""},
      {"last line without end is lost", "Mode = 1;\nSpeed = 3;", kWrite, {{"Mode", 1}}, {""}, ""},
      {"same with a final LF", "Mode = 1;\nSpeed = 3;\n", kWrite, {{"Mode", 1}, {"Speed", 3}}, {"", ""}, ""},
      {"CR LF", "Mode = 1;a\r\nSpeed = 3;b\r\n", kWrite, {{"Mode", 1}, {"Speed", 3}}, {"a", "b"}, ""},
      {"lone CR", "Mode = 1;a\rSpeed = 3;b\r", kWrite, {{"Mode", 1}, {"Speed", 3}}, {"a", "b"}, ""},
      {"LF CR: an empty line between", "Mode = 1;\n\rSpeed = 3;\n", kWrite, {{"Mode", 1}, {"Speed", 3}}, {"", ""}, ""},
      {"unknown name", "Foo = 1;\nMode = 1;\n", kWrite, {{"Mode", 1}}, {""}, "Foo not found\n"},
      {"case matters", "mode = 1;\n", kWrite, {}, {}, "mode not found\n"},
      {"refused value",
       "Mode = 5;a\nSpeed = 1;b\n",
       kWrite,
       {{"Speed", 1}},
       {"a", "b"},
       "Set Mode = 0x5 failed;The value should be optional:( 0x0 = Off 0x1 = On ) Mode\n"},
      {"same item twice", "Speed = 1;x\nSpeed = 2;y\n", kWrite, {{"Speed", 1}, {"Speed", 2}}, {"x", "y"}, ""},
      {"64-character name", std::string(64, 'N') + " = 1;\n", kRead, {}, {}, std::string(64, 'N') + " not found\n"},
  };
  for (const auto &C : Cases) {
    ParseResult R = Parse(C.Text, C.Mode);
    // Unknown names and refused values are reported in the printed text only; the status stays a
    // success.
    EXPECT_EQ(R.status, EFI_SUCCESS) << C.Name;
    EXPECT_EQ(R.records, C.Expect) << C.Name;
    EXPECT_EQ(R.out, C.Out) << C.Name;
    EXPECT_EQ(R.kept, C.Kept) << C.Name;
  }
}

TEST_F(ParserTest, OrderedListElementsAreHexadecimal) {
  const Records OneTwoThree = {{"Order", 1}, {"Order", 2}, {"Order", 3}};
  // List elements are hexadecimal even without a prefix, unlike single values: 0010 is 16, neither
  // ten nor octal eight. A list must name every option once. Too few elements or a repeated one
  // give a message and no record at all, not even for the valid elements. A line without elements
  // is counted as having one.
  const struct {
    std::string Text;
    Records Expect;
    std::string Out;
  } Cases[] = {
      {"Order = 1 2 3;\n", OneTwoThree, ""},
      {"Order = 1 2 3\n", OneTwoThree, ""},
      {"Order = 1 2 3 ;\n", OneTwoThree, ""},
      {"Order = 3 1 2;x 4 5\n", {{"Order", 3}, {"Order", 1}, {"Order", 2}}, ""},
      {"Order = 0x3 0x1 0x2;\n", {{"Order", 3}, {"Order", 1}, {"Order", 2}}, ""},
      // What the batch read writes: zero-filled hexadecimal, also from 8 on.
      {"Wide = 0101 0010 000A;Wide\n", {{"Wide", 0x101}, {"Wide", 0x10}, {"Wide", 0xA}}, ""},
      {"Wide = 0010 0A 0X101;\n", {{"Wide", 0x10}, {"Wide", 0xA}, {"Wide", 0x101}}, ""},
      {"Order = ;\n", {}, "Set Order value failed,Optional:( 1 2 3 );\nAnd This vaule num :1 should be :3\n"},
      {"Order = 1 2;\n", {}, "Set Order value failed,Optional:( 1 2 3 );\nAnd This vaule num :2 should be :3\n"},
      {"Order = 1 1 2;\n", {}, "Set Order value failed,Optional:( 1 2 3 );\n"},
  };
  for (const auto &C : Cases) {
    // Also shows that a write works without a buffer for kept texts.
    ParseResult R = Parse(C.Text, kWrite, false);
    EXPECT_EQ(R.status, EFI_SUCCESS) << C.Text;
    EXPECT_EQ(R.records, C.Expect) << C.Text;
    EXPECT_EQ(R.out, C.Out) << C.Text;
  }
}

TEST_F(ParserTest, ReadModeGivesCountMinusOneRecordsAndOneKeptTextPerLine) {
  // In read mode the values on the line do not matter: "Order = 9" would be refused in a write,
  // but here it gives one zero record for each of its three options. Wide gives three as well,
  // with no '=' at all.
  ParseResult R = Parse("Order = 9;list\nNothing = 1;none\nSpeed = 1;plain\nWide\n", kRead);
  EXPECT_EQ(R.status, EFI_SUCCESS);
  EXPECT_EQ(R.records,
            (Records{{"Order", 0}, {"Order", 0}, {"Order", 0}, {"Speed", 0}, {"Wide", 0}, {"Wide", 0}, {"Wide", 0}}));
  // The list without elements yields no entry, so it keeps no text either.
  EXPECT_EQ(R.kept, (std::vector<std::string>{"list", "plain", ""}));
  EXPECT_EQ(R.out, "");
}

TEST_F(ParserTest, ReadModeRaisesTheFlagsOfTheSpecialLines) {
  ParseResult R = Parse("BootOrder = 1;\nBootOrder\nPlatformLang = x;\nSpeed = 1;\n", kRead);
  EXPECT_EQ(R.status, EFI_SUCCESS);
  // The special lines give no records and keep no text; only Speed leaves a trace in the buffers.
  EXPECT_EQ(R.records, (Records{{"Speed", 0}}));
  EXPECT_EQ(R.kept, (std::vector<std::string>{""}));
  // Two BootOrder lines still give 1: the flag is set, not counted.
  EXPECT_EQ(RfBootOrderNeedRead, 1);
  EXPECT_EQ(RfUefiBootOrderNeedRead, 0);
  EXPECT_EQ(RfLegacyBootOrderNeedRead, 0);
  EXPECT_EQ(RfLanguageNeedRead, 1);
  // Exact names only; a special name never reaches the catalogue.
  Parse("bootorder = 1;\nUefiBootGroupOrder\nLegacyBootGroupOrder = HDD;\n", kRead);
  EXPECT_EQ(RfUefiBootOrderNeedRead, 1);
  EXPECT_EQ(RfLegacyBootOrderNeedRead, 1);
}

TEST_F(ParserTest, LongLines) {
  std::string Head = "Speed = 0x21;";
  // Head has 13 characters, so 4083 fillers make a line of exactly 4096, the longest one accepted.
  // One more 'k' makes the 4097 that the next parse refuses.
  std::string Line4096 = Head + std::string(4096 - Head.size(), 'k');
  ParseResult R = Parse(Line4096 + "\n", kRead);
  EXPECT_EQ(R.status, EFI_SUCCESS);
  EXPECT_EQ(R.records, (Records{{"Speed", 0}}));
  EXPECT_EQ(R.kept, (std::vector<std::string>{std::string(4096 - Head.size(), 'k')}));

  R = Parse("Mode = 1;\n" + Line4096 + "k\nSpeed = 1;\n", kWrite);
  // The long line stops the whole parse, although the lines before and after it are valid.
  EXPECT_EQ(R.status, EFI_ABORTED);
  EXPECT_EQ(R.out, "Line is too long\n");
  // A too long last line without an end is never looked at.
  R = Parse("Mode = 1;\n" + Line4096 + "k", kWrite);
  EXPECT_EQ(R.status, EFI_SUCCESS);
  EXPECT_EQ(R.records, (Records{{"Mode", 1}}));
}

TEST_F(ParserTest, TheRecordArrayIsTheOnlyBound) {
  // Room for every item once (lists at their length) and 16384 bytes.
  const size_t Capacity = (1 + 1 + 3 + 3 + 1) * 72 + 16384;
  ASSERT_EQ(ConfigRecordBufferSize(), Capacity);
  // Capacity is 9 * 72 + 16384 = 17032 bytes, which holds 236 records of 72 bytes; the 40 bytes
  // left over are too few for another.
  const size_t Fit = Capacity / 72;
  std::string Full;
  // Each line keeps 201 bytes with its terminator, 47436 in all. That is far more than the record
  // array holds, so the kept texts clearly set no limit of their own.
  for (size_t K = 0; K < Fit; K++) Full += "Speed = 1;" + std::string(200, 'x') + "\n";
  // Empty lines after the last record that fits do no harm.
  ParseResult R = Parse(Full + "\n\n", kRead);
  EXPECT_EQ(R.status, EFI_SUCCESS);
  EXPECT_EQ(R.records.size(), Fit);
  EXPECT_EQ(R.kept.back(), std::string(200, 'x'));
  // Once full, any further non-empty line stops the parse, a comment too.
  for (const char *Last : {";comment\n", " \n", "Foo = 1;\n", "BootOrder = 1;\n"}) {
    R = Parse(Full + Last, kRead);
    EXPECT_EQ(R.status, EFI_ABORTED) << Last;
    EXPECT_EQ(R.out, "Buffer is too small\n") << Last;
  }
  // An ordered list whose records would not fit stops it the same way.
  std::string AlmostFull;
  // Leaves room for two records, one fewer than the three elements of Order need.
  for (size_t K = 0; K + 2 < Fit; K++) AlmostFull += "Speed = 1;\n";
  R = Parse(AlmostFull + "Order = 1 2 3;\n", kWrite);
  EXPECT_EQ(R.status, EFI_ABORTED);
  EXPECT_EQ(R.out, "Buffer is too small\n");
}

TEST_F(ParserTest, NoRoomForListElements) {
  // The text has no list line, yet the parse fails: the memory is asked for whatever the lines
  // hold. SetUp has already loaded the catalogue, so the failure falls on the parse.
  PoolFailAllocation(1);
  ParseResult R = Parse("Speed = 1;\n", kWrite);
  PoolFailAllocation(0);
  EXPECT_EQ(R.status, EFI_ABORTED);
  EXPECT_EQ(R.out, "Allocate memory failed\n");
  EXPECT_TRUE(R.records.empty());
}

} // namespace
