// SPDX-License-Identifier: MIT
// kelsim's machine-file reader. The input is a machine file; one that loads
// is saved and loaded back, and the two machines must be the same, and so
// must the files saved from them: a machine never changes by being saved.
//
// Saving takes a directory (the file is replaced by rename), so the saves go
// to one private directory, in memory where /dev/shm is.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "fuzz_run.h"
#include "emulator/machine_compare.h"
#include "emulator/machine_file.h"
#include "emulator/machine_save.h"

using namespace kelfuzz;

namespace {

std::string gDirectory;

void RemoveDirectory() {
  unlink((gDirectory + "/machine.json").c_str());
  rmdir(gDirectory.c_str());
}

// The directory of this process's saves, made on first use.
const std::string &SaveDirectory() {
  if (gDirectory.empty()) {
    const char *Tmp = getenv("TMPDIR");
    const char *Base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : Tmp != nullptr ? Tmp : "/tmp";
    std::string Template = std::string(Base) + "/kelcfg-fuzz-XXXXXX";
    if (mkdtemp(&Template[0]) == nullptr) {
      perror("fuzz: mkdtemp");
      abort();
    }
    gDirectory = Template;
    atexit(RemoveDirectory);
  }
  return gDirectory;
}

[[noreturn]] void Fail(const char *What, const std::string &Detail) {
  fprintf(stderr, "fuzz: %s: %s\n", What, Detail.c_str());
  abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  MemoryFile In(std::string((const char *)Data, Size));
  kelsim::Machine Loaded;
  std::string Error;
  if (!kelsim::LoadMachineFile(In.path(), Loaded, Error)) return 0;

  const std::string Saved = SaveDirectory() + "/machine.json";
  if (!kelsim::SaveMachineFile(Saved, Loaded, Error)) Fail("a loaded machine cannot be saved", Error);
  std::string FirstText = FileText(Saved);
  kelsim::Machine Reloaded;
  if (!kelsim::LoadMachineFile(Saved, Reloaded, Error)) Fail("a saved machine does not load back", Error);
  std::string Changed = kelsim::FirstDifference(Loaded, Reloaded);
  if (!Changed.empty()) Fail("saving changed the machine's", Changed);
  if (!kelsim::SaveMachineFile(Saved, Reloaded, Error)) Fail("a reloaded machine cannot be saved", Error);
  if (FileText(Saved) != FirstText) Fail("a machine saved twice", "gives two different files");
  return 0;
}
