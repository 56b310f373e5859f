// SPDX-License-Identifier: MIT
// An emulated machine inside the test process, for unit tests of the base
// routines and the channel: the platform seam reaches its files.
#ifndef KELCFG_TESTS_EMULATED_MACHINE_H
#define KELCFG_TESTS_EMULATED_MACHINE_H

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emulator/machine_file.h"
#include "emulator/session.h"

namespace kelcfg_test {

class EmulatedMachine {
public:
  kelsim::Machine machine;
  kelsim::Session session;

  // Lays the machine out and points the seam at it; TracePath may be empty.
  void Start(const std::string &TracePath = "") {
    std::string Error;
    ASSERT_TRUE(session.Start(machine, TracePath, Error)) << Error;
    kelsim::gSession = &session;
  }
  ~EmulatedMachine() { kelsim::gSession = nullptr; }

  // Writes Bytes at a physical address of the emulated memory.
  void Poke(uint64_t Address, const std::vector<uint8_t> &Bytes) {
    int Fd = open(session.MemoryPath().c_str(), O_WRONLY);
    ASSERT_GE(Fd, 0);
    ASSERT_EQ(pwrite(Fd, Bytes.data(), Bytes.size(), (off_t)Address), (ssize_t)Bytes.size());
    close(Fd);
  }
};

} // namespace kelcfg_test

#endif
