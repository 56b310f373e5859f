// SPDX-License-Identifier: MIT
// The emulated firmware's setup value services, driven with raw requests:
// what it stores, what it refuses, and what the trace says.
#include <string.h>

#include <gtest/gtest.h>

#include "catalogue_fixture.h"
#include "cli_harness.h"

using namespace kelcfg_test;
using nlohmann::json;

namespace {

json Items() {
  return json::array({
      {{"name", "Flag"},
       {"kind", "oneof"},
       {"options", {{{"value", 0}, {"text", "Off"}}, {{"value", 1}, {"text", "On"}}}}},
      {{"name", "Order"},
       {"kind", "orderedlist"},
       {"width", 2},
       {"options", {{{"value", 7}, {"text", "A"}}, {{"value", 8}, {"text", "B"}}, {{"value", 9}, {"text", "C"}}}}},
  });
}

// Sends one request with Records at the start of a zeroed buffer; answers
// the ReturnCode.
EFI_STATUS Raise(uint32_t Sub, uint32_t Offset, uint32_t Size, const std::vector<UPDATE_VALUE_PARAMETER> &Records) {
  gSmiFlashDataMapped->SubFunction = Sub;
  gSmiFlashDataMapped->Offset = Offset;
  gSmiFlashDataMapped->Size = Size;
  // Clears what the last request or its answer left, so stale records cannot be taken for part of
  // this one.
  memset(gSmiFlashDataMapped->Buffer, 0, SMI_BUFFER_SIZE);
  // Size is not derived from Records, which lets a test announce a length that does not fit what
  // it sends.
  memcpy(gSmiFlashDataMapped->Buffer, Records.data(), Records.size() * sizeof(UPDATE_VALUE_PARAMETER));
  SendMailboxSmi();
  return gSmiFlashDataMapped->ReturnCode;
}

// The firmware answers in the request's own records, so slot K is the answer to the K-th record
// sent. The bytes are copied out because the buffer promises no alignment.
uint64_t AnsweredValue(uint32_t Slot = 0) {
  UPDATE_VALUE_PARAMETER R;
  memcpy(&R, gSmiFlashDataMapped->Buffer + Slot * sizeof R, sizeof R);
  return R.ModifyValue;
}

class SmiSetup : public testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(L.Load(MachineWith(Items()), trace_), 0); }
  // Refers to the live machine, so the tests see what the firmware stored without asking it
  // through a request.
  kelsim::Item &Item(size_t K) { return L.emulated.machine.items[K]; }
  // Reads the trace file anew at each call. An empty trace is recorded as a failure and answered
  // with null, because back() on an empty vector is undefined.
  json LastTrace() {
    std::vector<json> Trace = kelcfg_test::ReadTrace(trace_);
    if (Trace.empty()) {
      ADD_FAILURE() << "nothing traced";
      return nullptr;
    }
    return Trace.back();
  }
  // The order of these members matters: trace_ is built from dir_, and L, declared last, is
  // destroyed before the directory that holds its trace.
  kelcfg_test::ScopedTempDir dir_;
  std::string trace_ = dir_.File("trace.jsonl");
  LoadedCatalogue L;
};

TEST_F(SmiSetup, ValuesAreStoredAtTheItemsWidthWithoutBeingJudged) {
  EXPECT_FALSE(L.emulated.session.Modified());
  EXPECT_EQ(Raise(SUBFUNCTION_SET_VALUE, 0, 0, {ValueRecord("Flag", 0x1234)}), EFI_SUCCESS);
  EXPECT_EQ(Item(0).value, std::vector<uint64_t>({0x34}));
  EXPECT_TRUE(L.emulated.session.Modified());
  EXPECT_EQ(LastTrace(),
            json::parse(R"({"seq":9,"sub":49,"offset":0,"size":0,"name":"Flag","value":4660,"rc":"0x0"})"));

  EXPECT_EQ(Raise(SUBFUNCTION_GET_VALUE, 0, 0, {ValueRecord("Flag", 0)}), EFI_SUCCESS);
  EXPECT_EQ(AnsweredValue(), 0x34u);
  EXPECT_EQ(LastTrace()["value"], 0x34);
}

TEST_F(SmiSetup, OrderedListsGoElementByElement) {
  // Successive sets fill the list in order and start again after the last.
  for (uint64_t V : {0x10009, 8, 7, 8})
    EXPECT_EQ(Raise(SUBFUNCTION_SET_VALUE, 0, 0, {ValueRecord("Order", V)}), EFI_SUCCESS);
  EXPECT_EQ(Item(1).value, std::vector<uint64_t>({8, 8, 7}));

  // A get sent back exactly as answered reads the next element; any other
  // get reads from the first.
  EXPECT_EQ(Raise(SUBFUNCTION_GET_VALUE, 0, 0, {ValueRecord("Order", 0)}), EFI_SUCCESS);
  std::vector<uint64_t> Read = {AnsweredValue()};
  for (int K = 0; K < 3; K++) {
    SendMailboxSmi();
    Read.push_back(AnsweredValue());
  }
  EXPECT_EQ(Read, std::vector<uint64_t>({8, 8, 7, 8}));
  EXPECT_EQ(Raise(SUBFUNCTION_GET_VALUE, 0, 0, {ValueRecord("Order", 1)}), EFI_SUCCESS);
  EXPECT_EQ(AnsweredValue(), 8u);
}

TEST_F(SmiSetup, MalformedRequestsAndUnknownNamesAreInvalidParameters) {
  const std::vector<UPDATE_VALUE_PARAMETER> Unknown = {ValueRecord("Flag", 1), ValueRecord("Nope", 1)};
  const struct {
    const char *Name;
    uint32_t Sub, Offset, Size;
    std::vector<UPDATE_VALUE_PARAMETER> Records;
  } Cases[] = {
      {"get one, unknown", SUBFUNCTION_GET_VALUE, 0, 0, {ValueRecord("Nope", 0)}},
      {"set one, unknown", SUBFUNCTION_SET_VALUE, 0, 0, {ValueRecord("flag", 1)}},
      {"set one, name without terminator",
       SUBFUNCTION_SET_VALUE,
       0,
       0,
       {ValueRecord("FlagFlagFlagFlagFlagFlagFlagFlagFlagFlagFlagFlagFlagFlagFlagFlag", 1)}},
      {"set many, unknown", SUBFUNCTION_SET_VALUES, 0, 144, Unknown},
      {"get many, unknown", SUBFUNCTION_GET_VALUES, 0, 144, Unknown},
      {"set many, continuation first", SUBFUNCTION_SET_VALUES, 1, 72, {ValueRecord("Flag", 1)}},
      {"get many, continuation first", SUBFUNCTION_GET_VALUES, 1, 72, {ValueRecord("Flag", 1)}},
      {"set many, size not whole records", SUBFUNCTION_SET_VALUES, 0, 100, {ValueRecord("Flag", 1)}},
      {"get many, more than 56 records", SUBFUNCTION_GET_VALUES, 0, 4096, {ValueRecord("Flag", 1)}},
  };
  for (const auto &C : Cases) {
    EXPECT_EQ(Raise(C.Sub, C.Offset, C.Size, C.Records), EFI_INVALID_PARAMETER) << C.Name;
    EXPECT_EQ(Item(0).value, std::vector<uint64_t>({0})) << C.Name << ": nothing of a refused request is stored";
  }
  EXPECT_FALSE(L.emulated.session.Modified());
}

TEST_F(SmiSetup, ArraysCountTheirNamedRecordsAndGoOnOnlyAfterAFullPiece) {
  std::vector<UPDATE_VALUE_PARAMETER> Records = {ValueRecord("Flag", 1), ValueRecord("", 5), ValueRecord("Order", 9)};
  // 216 bytes are three records of 72. The one with the empty name is skipped and not counted,
  // which gives 2 in the trace.
  EXPECT_EQ(Raise(SUBFUNCTION_GET_VALUES, 0, 216, Records), EFI_SUCCESS);
  EXPECT_EQ(LastTrace()["records"], 2);
  EXPECT_EQ(AnsweredValue(0), 0u);
  EXPECT_EQ(AnsweredValue(1), 5u); // an empty name is not answered
  // The 9 sent in the record is overwritten with the list's first element.
  EXPECT_EQ(AnsweredValue(2), 7u);
  // The request before it held three records, not a full piece, so there is nothing to continue.
  EXPECT_EQ(Raise(SUBFUNCTION_GET_VALUES, 1, 72, {ValueRecord("Order", 0)}), EFI_INVALID_PARAMETER);

  std::vector<UPDATE_VALUE_PARAMETER> Full(56, ValueRecord("Flag", 1));
  // The list's first two elements close the full piece and the third comes in the next one, so the
  // position within the list must survive from piece to piece.
  Full[54] = ValueRecord("Order", 9);
  Full[55] = ValueRecord("Order", 8);
  // A set accepts 4096 as the size of a full piece, although 56 records take 4032 bytes; a get of
  // that size is refused in the test above.
  EXPECT_EQ(Raise(SUBFUNCTION_SET_VALUES, 0, 4096, Full), EFI_SUCCESS);
  EXPECT_EQ(LastTrace()["records"], 56);
  EXPECT_EQ(Raise(SUBFUNCTION_SET_VALUES, 1, 72, {ValueRecord("Order", 7)}), EFI_SUCCESS);
  EXPECT_EQ(Item(1).value, std::vector<uint64_t>({9, 8, 7}));
  // The single record before this was not a full piece and ended the sequence.
  EXPECT_EQ(Raise(SUBFUNCTION_SET_VALUES, 1, 72, {ValueRecord("Order", 7)}), EFI_INVALID_PARAMETER);
}

} // namespace
