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

// The first difference between A and B, or "". Where each was loaded from
// is not part of the machine.
std::string Difference(const kelsim::Machine &A, const kelsim::Machine &B) {
  const kelsim::Firmware &F = A.firmware, &G = B.firmware;
  if (F.toolTable != G.toolTable || F.tableVersion != G.tableVersion || F.vendorType != G.vendorType ||
      F.flashVersion != G.flashVersion || F.dmiVersion != G.dmiVersion || F.kelCfgVersion != G.kelCfgVersion ||
      F.swSmiPort != G.swSmiPort || F.mailboxAddress != G.mailboxAddress || F.mailboxSize != G.mailboxSize ||
      F.smbiosEntry != G.smbiosEntry || F.systabText != G.systabText)
    return "firmware";
  if (A.items.size() != B.items.size()) return "number of items";
  for (size_t K = 0; K < A.items.size(); K++) {
    const kelsim::Item &I = A.items[K], &J = B.items[K];
    if (I.name != J.name || I.text != J.text || I.opcode != J.opcode || I.dataType != J.dataType ||
        I.values != J.values || I.optionStrings != J.optionStrings || I.value != J.value)
      return "items[" + std::to_string(K) + "]";
  }
  const kelsim::AreaOverride *AreasA[] = {&A.areas.names, &A.areas.options, &A.areas.texts, &A.areas.optionStrings};
  const kelsim::AreaOverride *AreasB[] = {&B.areas.names, &B.areas.options, &B.areas.texts, &B.areas.optionStrings};
  for (int K = 0; K < 4; K++) {
    if (AreasA[K]->present != AreasB[K]->present || AreasA[K]->failSize != AreasB[K]->failSize ||
        AreasA[K]->bytes != AreasB[K]->bytes)
      return "areas " + std::to_string(K);
  }
  if (A.variables.size() != B.variables.size()) return "number of variables";
  for (size_t K = 0; K < A.variables.size(); K++) {
    const kelsim::Variable &V = A.variables[K], &W = B.variables[K];
    if (V.name != W.name || memcmp(&V.guid, &W.guid, sizeof V.guid) != 0 || V.attributes != W.attributes ||
        V.readOnly != W.readOnly || V.data != W.data)
      return "variables[" + std::to_string(K) + "]";
  }
  const kelsim::Password *PasswordsA[] = {&A.passwords.admin, &A.passwords.poweron};
  const kelsim::Password *PasswordsB[] = {&B.passwords.admin, &B.passwords.poweron};
  for (int K = 0; K < 2; K++) {
    if (PasswordsA[K]->set != PasswordsB[K]->set || PasswordsA[K]->hash != PasswordsB[K]->hash) return "passwords";
  }
  if (A.flash.locked != B.flash.locked || A.flash.querySupported != B.flash.querySupported) return "flash";
  if (A.platform.failDevMemOpen != B.platform.failDevMemOpen || A.platform.failMmap != B.platform.failMmap ||
      A.platform.failIoperm != B.platform.failIoperm || A.platform.lockWaitSeconds != B.platform.lockWaitSeconds)
    return "platform";
  if (A.faults.size() != B.faults.size()) return "number of faults";
  for (size_t K = 0; K < A.faults.size(); K++) {
    const kelsim::Fault &E = A.faults[K], &D = B.faults[K];
    if (E.sub != D.sub || E.nth != D.nth || E.count != D.count || E.rc != D.rc || E.answerSize != D.answerSize ||
        E.answerAreaSize != D.answerAreaSize || E.answerVariableLen != D.answerVariableLen)
      return "faults[" + std::to_string(K) + "]";
  }
  return "";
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
  std::string Changed = Difference(Loaded, Reloaded);
  if (!Changed.empty()) Fail("saving changed the machine's", Changed);
  if (!kelsim::SaveMachineFile(Saved, Reloaded, Error)) Fail("a reloaded machine cannot be saved", Error);
  if (FileText(Saved) != FirstText) Fail("a machine saved twice", "gives two different files");
  return 0;
}
