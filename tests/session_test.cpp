// SPDX-License-Identifier: MIT
// What the emulated firmware does with requests it should not serve.
#include <errno.h>
#include <string.h>
#include <sys/mman.h>

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "KelSmiFlashInfo.h"
#include "cli_harness.h"
#include "emulated_machine.h"
#include "platform.h"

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
    E.session.RaiseSmi(0xB3, 0xEC, 0x7E000000);  // wrong port
    E.session.RaiseSmi(0xB2, 0x1EC, 0x7E000000); // service byte right, EAX not
    E.session.RaiseSmi(0xB2, 0xEC, 0x7E001000);  // wrong mailbox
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

// The fault starts at the second request and lasts for two, so four equal requests answer 0,
// error, error, 0.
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
    // A round starts from what the last one left, return code included. The fourth writes the
    // third's error back, so its 0 must come from the firmware.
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

// A reader of the trace tells which request a fault hit: the entry holds
// the fields of its sub-function, as if the service had answered, and says
// that a fault answered it.
TEST(SessionSmi, AFaultsAnswerIsTracedWithItsRequest) {
  const struct {
    const char *fault;
    std::vector<std::string> args;
    const char *entry; // without its seq
  } kCases[] = {
      {R"({"sub":50,"rc":"0x8000000000000007"})",
       {"-r", "A"},
       R"({"sub":50,"offset":0,"size":4096,"name":"A","value":0,"rc":"0x8000000000000007","fault":true})"},
      {R"({"sub":49,"rc":"0x8000000000000007"})",
       {"-w", "A:0"},
       R"({"sub":49,"offset":0,"size":4096,"name":"A","value":0,"rc":"0x8000000000000007","fault":true})"},
      {R"({"sub":52,"rc":"0x8000000000000007"})",
       {"-rf", "@"},
       R"({"sub":52,"offset":0,"size":72,"records":1,"rc":"0x8000000000000007","fault":true})"},
      {R"({"sub":71,"rc":"0x8000000000000007"})",
       {"-r", "BootOrder"},
       R"({"sub":71,"offset":0,"size":4096,"variable":"BootOrder","guid":"global","len":0,)"
       R"("rc":"0x8000000000000007","fault":true})"},
      // A fault that forces a field of a served answer: the service traces.
      {R"({"sub":2,"nth":2,"answer":{"areaSize":5}})",
       {"-r", "A"},
       R"({"sub":2,"offset":0,"size":4096,"type":16,"rc":"0x0","fault":true})"},
  };
  for (const auto &C : kCases) {
    nlohmann::json Doc =
        nlohmann::json::parse(R"({"format":1,"items":[{"name":"A","kind":"oneof","options":[{"value":0,"text":"Off"},)"
                              R"({"value":1,"text":"On"}],"value":1}]})");
    Doc["faults"] = nlohmann::json::array({nlohmann::json::parse(C.fault)});
    TestMachine M = TestMachine::FromJson(Doc);
    std::vector<std::string> Args = C.args;
    for (std::string &A : Args) {
      if (A != "@") continue;
      A = M.File("in.cfg");
      std::ofstream(A) << "A = 0x0;\n";
    }
    CliResult R = M.Run(Args);
    std::vector<nlohmann::json> Faulted;
    for (nlohmann::json E : R.trace) {
      if (!E.contains("fault")) continue;
      E.erase("seq");
      Faulted.push_back(E);
    }
    ASSERT_EQ(Faulted.size(), 1u) << C.fault;
    EXPECT_EQ(Faulted[0], nlohmann::json::parse(C.entry)) << C.fault;
  }
}

// Physical memory is a strict /dev/mem: a mapping that reaches past its end
// fails at once, where a plain file would fault on the first touch.
TEST(SessionPlatform, PhysicalMemoryRefusesMappingsPastItsEnd) {
  EmulatedMachine E;
  E.Start();
  int Fd = PlatformOpen(DEV_MEM_PATH, O_RDWR | O_SYNC);
  ASSERT_GE(Fd, 0);
  struct stat Memory;
  ASSERT_EQ(fstat(Fd, &Memory), 0);
  const uint64_t End = (uint64_t)Memory.st_size;
  // Mapping at an unaligned offset fails with EINVAL too. With End on a page boundary, the EINVAL
  // expected below is about the range alone.
  ASSERT_EQ(End % 4096, 0u);
  // In the last case 4096 + (2^64 - 4096) wraps to 0 in 64 bits, so comparing that sum with End
  // would let the mapping through.
  struct Case {
    const char *Name;
    uint64_t Offset, Length;
    int Errno; // 0: maps
  } Cases[] = {
      {"the last page", End - 4096, 4096, 0},
      {"up to the end from the start", 0, End, 0},
      {"one byte past the end", End - 4096, 4097, EINVAL},
      {"the page after the end", End, 4096, EINVAL},
      {"far past the end", 0x90000000, 4096, EINVAL},
      {"a length that wraps the offset around", 4096, ~(uint64_t)0 - 4095, EINVAL},
  };
  for (const Case &C : Cases) {
    // Cleared so that an EINVAL left by an earlier case cannot pass for this one's.
    errno = 0;
    void *Map = PlatformMap((size_t)C.Length, PROT_READ, MAP_SHARED, Fd, (off_t)C.Offset);
    if (C.Errno == 0) {
      EXPECT_NE(Map, MAP_FAILED) << C.Name << ": " << strerror(errno);
      if (Map != MAP_FAILED) munmap(Map, (size_t)C.Length);
    } else {
      EXPECT_EQ(Map, MAP_FAILED) << C.Name;
      EXPECT_EQ(errno, C.Errno) << C.Name;
    }
  }
  close(Fd);
}

} // namespace
