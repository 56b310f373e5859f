// SPDX-License-Identifier: MIT
// The channel primitives against the emulated firmware, in-process.
#include <string.h>
#include <sys/mman.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "KelCfg/channel.h"
#include "cli_harness.h"
#include "KelCfg/flash_lock.h"
#include "emulated_machine.h"

using namespace kelcfg_test;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// The channel's state is global, so a channel left open by one test would leak into the next.
// TearDown also runs when a fatal assertion leaves the test early. Some tests close the channel
// themselves, so closing twice has to work.
class ChannelTest : public testing::Test {
protected:
  void TearDown() override { CloseSMICommunication(); }
  kelcfg_test::ScopedTempDir dir_;
  // Must stay declared after dir_, from which it is initialised.
  std::string trace_ = dir_.File("trace.jsonl");
};

// 4097 bytes are one full chunk and a single byte more, the smallest size that needs a second
// request.
TEST_F(ChannelTest, ChunkedFetchAlwaysAsksFor4096Bytes) {
  EmulatedMachine E;
  E.machine.areas.names.present = true;
  // The values repeat after 256 bytes and differ within that span, so a small shift of the copied
  // data shows.
  for (int I = 0; I < 4097; I++) E.machine.areas.names.bytes.push_back((uint8_t)(I * 7));
  E.Start(trace_);
  ASSERT_EQ(SetupSMICommunication(), 0);

  // The last source byte is 0 (4096 * 7 modulo 256), so the 0xEE filling tells whether it was
  // really written.
  std::vector<UINT8> Data(4097, 0xEE);
  UINT8 *Destination = Data.data();
  EXPECT_EQ(SmiGetDataFromSubFuntion(SUBFUNCTION_GET_NAMES, 4097, &Destination), EFI_SUCCESS);
  EXPECT_EQ(Data, E.machine.areas.names.bytes);
  // A size of 0 succeeds without a request, which is why the trace below still has two entries.
  EXPECT_EQ(SmiGetDataFromSubFuntion(SUBFUNCTION_GET_NAMES, 0, &Destination), EFI_SUCCESS);
  CloseSMICommunication();

  std::vector<nlohmann::json> Trace = kelcfg_test::ReadTrace(trace_);
  ASSERT_EQ(Trace.size(), 2u);
  EXPECT_EQ(Trace[0], nlohmann::json::parse(R"({"seq":1,"sub":67,"offset":0,"size":4096,"rc":"0x0"})"));
  // The second request also asks for 4096 bytes though one is wanted. Just that byte may be
  // copied, because Data ends there.
  EXPECT_EQ(Trace[1], nlohmann::json::parse(R"({"seq":2,"sub":67,"offset":4096,"size":4096,"rc":"0x0"})"));
}

TEST_F(ChannelTest, FailedChunkKeepsWhatWasCopied) {
  EmulatedMachine E;
  E.machine.areas.options.present = true;
  E.machine.areas.options.bytes.assign(8192, 0x5A);
  kelsim::Fault F;
  F.sub = SUBFUNCTION_GET_OPTIONS;
  // The first request for the options succeeds and the second gets the error.
  F.nth = 2;
  F.rc = 0x8000000000000007ULL;
  E.machine.faults.push_back(F);
  E.Start();
  ASSERT_EQ(SetupSMICommunication(), 0);
  std::vector<UINT8> Data(8192, 0);
  UINT8 *Destination = Data.data();
  CaptureStdout();
  // The caller receives EFI_ABORTED, not the firmware's own code.
  EXPECT_EQ(SmiGetDataFromSubFuntion(SUBFUNCTION_GET_OPTIONS, 8192, &Destination), EFI_ABORTED);
  EXPECT_EQ(GetCapturedStdout(), "SubFunction: 44 return failed\n");
  EXPECT_EQ(Data[4095], 0x5A);
  // Still the initial 0: the second chunk was not copied, while the first stays in place.
  EXPECT_EQ(Data[4096], 0);
}

TEST_F(ChannelTest, SizeQueryAnswersTheAreaSizeOrNotFound) {
  EmulatedMachine E;
  E.machine.areas.texts.present = true;
  E.machine.areas.texts.bytes.assign(300, 'x');
  E.machine.areas.optionStrings.present = true;
  // The area is present, yet its size query fails.
  E.machine.areas.optionStrings.failSize = true;
  E.Start();
  ASSERT_EQ(SetupSMICommunication(), 0);
  // 77 is neither size nor error, so it shows whether the call wrote to Size.
  UINT32 Size = 77;
  EXPECT_EQ(SmiGetSizeFromType(FD_AREA_TYPE_SETUP_ITEMS_STRING, &Size), EFI_SUCCESS);
  EXPECT_EQ(Size, 300u);
  Size = 77;
  EXPECT_EQ(SmiGetSizeFromType(FD_AREA_TYPE_SETUP_ITEMS_ONEOF_STRING, &Size), EFI_NOT_FOUND);
  EXPECT_EQ(Size, 77u);
}

TEST_F(ChannelTest, CloseAfterFailedOpenTouchesNothing) {
  EmulatedMachine E;
  E.machine.firmware.toolTable = false;
  E.Start();
  CaptureStdout();
  EXPECT_EQ(SetupSMICommunication(), 14);
  EXPECT_EQ(GetCapturedStdout(), "Not Found Smbios Keltool table\n");
  // These three values mean closed. A failed open has to leave them so, since
  // CloseSMICommunication() runs after it as well.
  EXPECT_EQ(gSmiFlashDataMapped, MAP_FAILED);
  EXPECT_EQ(gSwSmiPort, 0);
  EXPECT_EQ(gMmapFd, -1);
  CloseSMICommunication();
  EXPECT_FALSE(E.session.AnyPortPermitted());
}

TEST_F(ChannelTest, PortIsTheLowHalfAndMailboxMayBeUnaligned) {
  EmulatedMachine E;
  // A port number has 16 bits, so 0xABCD00B2 must be reduced to 0x00B2.
  E.machine.firmware.swSmiPort = 0xABCD00B2;
  E.machine.firmware.mailboxAddress = 0x7E000123;
  E.Start(trace_);
  ASSERT_EQ(SetupSMICommunication(), 0);
  EXPECT_EQ(gSwSmiPort, 0xB2);
  // A mapping starts on a page boundary, so the pointer has to be moved on by the address's offset
  // in its page: 0x7E000123 lies 0x123 past 0x7E000000.
  EXPECT_EQ((uintptr_t)gSmiFlashDataMapped % 4096, 0x123u);
  uint32_t Tag = gSmiFlashDataMapped->Tag; // packed and here unaligned: no reference to it
  EXPECT_EQ(Tag, kelsim::kMailboxTag);
  // Starts at a value that is not an answer, so the 0 below must come from the call.
  UINTN Locked = 5;
  EXPECT_EQ(FlashLockSts(&Locked), EFI_SUCCESS);
  EXPECT_EQ(Locked, 0u);
  CloseSMICommunication();
  EXPECT_FALSE(E.session.AnyPortPermitted());
  std::vector<nlohmann::json> Trace = kelcfg_test::ReadTrace(trace_);
  // Opening and closing leave no entry in the trace; the one here is the lock query.
  ASSERT_EQ(Trace.size(), 1u);
  EXPECT_EQ(Trace[0]["sub"], 18);
  EXPECT_EQ(Trace[0]["rc"], "0x0");
}

} // namespace
