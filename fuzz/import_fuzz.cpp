// SPDX-License-Identifier: MIT
// kelsim import, whole and in process: a dump, a tar archive of an efivars
// copy and a dmidecode --dump-bin file from one input. A twin that is made
// must survive its machine file: saved and read back, it is the same machine.
//
// Input: one byte of flags (1: an efivars copy, 2: an SMBIOS dump, 4:
// --force), the dump's and the archive's lengths as 4 bytes each
// (little-endian), the dump, the archive, and the SMBIOS dump in the rest.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "emulator/machine_compare.h"
#include "emulator/machine_file.h"
#include "emulator/machine_save.h"
#include "fuzz_run.h"
#include "kelsim/twin_import.h"

using namespace kelfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  InputReader In(Data, Size);
  uint8_t Flags = In.Byte();
  size_t DumpLength = (size_t)In.Number(4), TarLength = (size_t)In.Number(4);
  std::string Dump = In.Bytes(DumpLength), Tar = In.Bytes(TarLength), Smbios = In.Rest();

  kelsim::TwinSources S;
  kelsim::DumpText Text(Dump);
  S.dumpName = "server.dump";
  S.dump = &Text;
  S.force = (Flags & 4) != 0;
  S.machinePath = "twin.json";
  if (Flags & 1) {
    kelsim::CopyProblem Problem;
    S.efivarsName = "server-efivars.tar";
    if (!kelsim::ReadEfivarsTar(std::vector<uint8_t>(Tar.begin(), Tar.end()), S.efivars, Problem)) return 0;
  }
  if (Flags & 2) {
    S.smbiosName = "server.smbios";
    S.smbios.assign(Smbios.begin(), Smbios.end());
  }
  kelsim::Machine Twin;
  std::vector<std::string> Lines;
  if (!kelsim::MakeTwin(S, Twin, Lines)) return 0;

  nlohmann::json Doc = kelsim::MachineToJson(Twin);
  kelsim::Machine Back;
  std::string Error;
  if (!kelsim::ParseMachine(Doc, "the saved twin", Back, Error)) {
    fprintf(stderr, "fuzz: a twin's machine file does not load: %s\n", Error.c_str());
    abort();
  }
  std::string Changed = kelsim::FirstDifference(Twin, Back);
  if (!Changed.empty()) {
    fprintf(stderr, "fuzz: saving changed the twin's %s\n", Changed.c_str());
    abort();
  }
  return 0;
}
