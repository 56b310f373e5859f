// What the emulated firmware does with requests it should not serve.
#include <string.h>

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "KelSmiFlashInfo.h"
#include "cli_harness.h"
#include "emulated_machine.h"

using namespace kelcfg_test;

namespace {

TEST(SessionSmi, UnknownSubFunctionAndUnservedRequests) {
  kelcfg_test::ScopedTempDir Dir;
  std::string Trace = Dir.File("t.jsonl");
  {
    EmulatedMachine E;
    E.Start(Trace);
    int Fd = open(E.session.MemoryPath().c_str(), O_RDWR);
    ASSERT_GE(Fd, 0);
    SMI_FLASH_DATA Mailbox;
    ASSERT_EQ(pread(Fd, &Mailbox, sizeof Mailbox, 0x7E000000), (ssize_t)sizeof Mailbox);
    // The record is packed: compare copies, never references to its fields.
    uint32_t Tag = Mailbox.Tag, Version = Mailbox.Version;
    uint64_t Rc = Mailbox.ReturnCode;
    EXPECT_EQ(Tag, kelsim::kMailboxTag);
    EXPECT_EQ(Version, kelsim::kMailboxVersion);
    EXPECT_EQ(Rc, 0u);

    Mailbox.SubFunction = 99;
    ASSERT_EQ(pwrite(Fd, &Mailbox, sizeof Mailbox, 0x7E000000), (ssize_t)sizeof Mailbox);
    E.session.RaiseSmi(0xB2, 0xEC, 0x7E000000);
    ASSERT_EQ(pread(Fd, &Mailbox, sizeof Mailbox, 0x7E000000), (ssize_t)sizeof Mailbox);
    Rc = Mailbox.ReturnCode;
    EXPECT_EQ(Rc, EFI_UNSUPPORTED);

    Mailbox.SubFunction = SUBFUNCTION_GET_LOCK_STATUS;
    Mailbox.ReturnCode = 0x1234;
    ASSERT_EQ(pwrite(Fd, &Mailbox, sizeof Mailbox, 0x7E000000), (ssize_t)sizeof Mailbox);
    E.session.RaiseSmi(0xB3, 0xEC, 0x7E000000);    // wrong port
    E.session.RaiseSmi(0xB2, 0x1EC, 0x7E000000);   // service byte right, EAX not
    E.session.RaiseSmi(0xB2, 0xEC, 0x7E001000);    // wrong mailbox
    ASSERT_EQ(pread(Fd, &Mailbox, sizeof Mailbox, 0x7E000000), (ssize_t)sizeof Mailbox);
    Rc = Mailbox.ReturnCode;
    EXPECT_EQ(Rc, 0x1234u);
    close(Fd);
  }
  std::ifstream In(Trace);
  std::vector<std::string> Lines;
  for (std::string Line; std::getline(In, Line);) Lines.push_back(Line);
  std::vector<std::string> Expected = {
      R"({"seq":1,"sub":99,"offset":0,"size":0,"rc":"0x8000000000000003"})",
      R"({"seq":2,"served":false,"port":"0xB3","service":"0xEC","address":"0x7E000000"})",
      R"({"seq":3,"served":false,"port":"0xB2","service":"0x1EC","address":"0x7E000000"})",
      R"({"seq":4,"served":false,"port":"0xB2","service":"0xEC","address":"0x7E001000"})",
  };
  EXPECT_EQ(Lines, Expected);
}

TEST(SessionSmi, FaultsCountRequestsPerSubFunction) {
  EmulatedMachine E;
  kelsim::Fault F;
  F.sub = SUBFUNCTION_GET_LOCK_STATUS;
  F.nth = 2;
  F.count = 2;
  F.rc = 0x8000000000000007ULL;
  E.machine.faults.push_back(F);
  E.Start();
  int Fd = open(E.session.MemoryPath().c_str(), O_RDWR);
  ASSERT_GE(Fd, 0);
  std::vector<uint64_t> Answers;
  for (int I = 0; I < 4; I++) {
    SMI_FLASH_DATA Mailbox;
    ASSERT_EQ(pread(Fd, &Mailbox, sizeof Mailbox, 0x7E000000), (ssize_t)sizeof Mailbox);
    Mailbox.SubFunction = SUBFUNCTION_GET_LOCK_STATUS;
    ASSERT_EQ(pwrite(Fd, &Mailbox, sizeof Mailbox, 0x7E000000), (ssize_t)sizeof Mailbox);
    E.session.RaiseSmi(0xB2, 0xEC, 0x7E000000);
    ASSERT_EQ(pread(Fd, &Mailbox, sizeof Mailbox, 0x7E000000), (ssize_t)sizeof Mailbox);
    Answers.push_back(uint64_t{Mailbox.ReturnCode});
  }
  close(Fd);
  EXPECT_EQ(Answers, (std::vector<uint64_t>{0, 0x8000000000000007ULL, 0x8000000000000007ULL, 0}));
}

} // namespace
