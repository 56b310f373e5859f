// SPDX-License-Identifier: MIT
// kelsim's machine-file reader. The input is a machine file. The reader, which
// never builds the document's tree, must read it as the JSON library's tree
// reads it: the same verdict on its syntax, the same problem or the same
// machine. One that loads is saved and loaded back, and the two machines
// must be the same, and so must the files saved from them: a machine never
// changes by being saved.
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

// Checks the machine-file loader and saver against each other. Input that does not load is dropped
// quietly; a machine that loads is saved, loaded back, compared field by field and saved again,
// and the two saved texts are compared as well. Any failure after the first load goes through
// Fail, whose abort makes the fuzzer report the input. The saves of a process share one path under
// gDirectory, which is empty until SaveDirectory makes the directory.
std::string gDirectory;

void RemoveDirectory() {
  // The file has to go first, because rmdir removes only an empty directory. An abort skips atexit
  // handlers, so a failing process leaves its last saved file behind.
  unlink((gDirectory + "/machine.json").c_str());
  rmdir(gDirectory.c_str());
}

// The directory of this process's saves, made on first use.
const std::string &SaveDirectory() {
  if (gDirectory.empty()) {
    const char *Tmp = getenv("TMPDIR");
    // TMPDIR counts only when /dev/shm is not writable, and /tmp only when TMPDIR is unset too.
    const char *Base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : Tmp != nullptr ? Tmp : "/tmp";
    std::string Template = std::string(Base) + "/kelcfg-fuzz-XXXXXX";
    // mkdtemp replaces the X's inside Template itself, so the string holds the real name
    // afterwards. gDirectory is set only once that succeeded, which also keeps the exit handler
    // from being registered twice.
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

// The same document read as a tree first: a problem, or its machine saved
// as JSON in Saved.
std::string TreeReading(const std::string &Text, const std::string &Origin, nlohmann::json &Saved) {
  nlohmann::json Doc = nlohmann::json::parse(Text, nullptr, false);
  if (Doc.is_discarded()) return "not valid JSON";
  kelsim::Machine M;
  std::string Error;
  if (!kelsim::ParseMachine(Doc, Origin, M, Error)) return Error;
  Saved = kelsim::MachineToJson(M);
  return "";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  const std::string Text((const char *)Data, Size);
  MemoryFile In(Text);
  kelsim::Machine Loaded;
  std::string Error;
  bool Ok = kelsim::LoadMachineFile(In.path(), Loaded, Error);
  nlohmann::json Reference;
  std::string Problem = TreeReading(Text, In.path(), Reference);
  if (Problem == "not valid JSON") {
    if (Ok || Error.rfind(In.path() + ": not valid JSON: ", 0) != 0)
      Fail("a document the JSON library refuses", Error);
    return 0;
  }
  if (Ok != Problem.empty() || (!Ok && Error != Problem)) Fail("the tree reads it otherwise", Problem + " / " + Error);
  if (!Ok) return 0;
  if (kelsim::MachineToJson(Loaded) != Reference) Fail("the tree reads another machine", Reference.dump());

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
