// SPDX-License-Identifier: MIT
// What every fuzz target shares: runs of KelCfg inside the fuzzing process on
// an emulated machine, the way `kelsim run` makes them, each one starting as
// a fresh process would; memory files for the files a run reads and writes;
// and the small machine most targets run on.
#ifndef KELCFG_FUZZ_FUZZ_RUN_H
#define KELCFG_FUZZ_FUZZ_RUN_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KelSmiFlashInfo.h"
#include "emulator/machine.h"
#include "emulator/session.h"

namespace kelfuzz {

// Once per process: standard input from /dev/null, so that a password entry
// reads an empty line at once instead of waiting for a terminal. Every
// target's LLVMFuzzerInitialize (fuzz_run.cpp) calls it.
void InitializeFuzzing();

// A file that lives in memory only, reached by a path as any file is.
class MemoryFile {
public:
  explicit MemoryFile(const std::string &Contents = "");
  MemoryFile(const MemoryFile &) = delete;
  MemoryFile &operator=(const MemoryFile &) = delete;
  ~MemoryFile();
  const std::string &path() const { return path_; }
  // What the file holds now, whoever wrote it.
  std::string Contents() const;

private:
  int fd_ = -1;
  std::string path_;
};

// What the file at Path holds; empty when it cannot be read.
std::string FileText(const std::string &Path);

// Sees the laid-out machine before the tool starts; false leaves the run out.
typedef std::function<bool(kelsim::Session &)> PrepareRun;
// Sees every answer of the firmware before the tool does.
typedef std::function<void(SMI_FLASH_DATA &)> AnswerHook;

// One run of KelCfg with Args (without the program name) on M, which keeps
// what the firmware changed. Returns the exit status, or -1 when Prepare
// left the run out.
int RunKelCfg(kelsim::Machine &M, const std::vector<std::string> &Args, const PrepareRun &Prepare = {},
              const AnswerHook &Hook = {});

// A machine from a machine-file document the target itself made; a document
// that does not load is a fault of the target and ends the process.
kelsim::Machine MachineFrom(const nlohmann::json &Doc);

// The demo server's variables with ten of its items, one of every kind and
// width, and one long ordered list: small enough for thousands of runs a
// second.
nlohmann::json SmallMachineDocument();

// A configuration file for the batch read: a line naming each item of M
// when Items, the four special lines when Specials.
std::string ConfigNaming(const kelsim::Machine &M, bool Items, bool Specials);

// The input forms that a target reads and the seed maker writes alike: the
// variable a uefi_data record names, by its kind byte ("Boot" is followed by
// the option number), and the SMBIOS entry point an smbios input's first byte
// chooses.
extern const char *const kUefiDataNames[6];
extern const kelsim::SmbiosEntry kSmbiosEntries[6];

// Input bytes taken from the front, zeros once they run out.
class InputReader {
public:
  InputReader(const uint8_t *Data, size_t Size) : data_(Data), size_(Size) {}
  bool Empty() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint64_t Number(int Bytes); // little-endian
  // Up to Count bytes, fewer at the end.
  std::string Bytes(size_t Count);
  std::string Rest() { return Bytes(size_ - (at_ < size_ ? at_ : size_)); }

private:
  const uint8_t *data_;
  size_t size_;
  size_t at_ = 0;
};

} // namespace kelfuzz

#endif
