// SPDX-License-Identifier: MIT
// kelsim import, whole and in process: a dump, a tar archive of an efivars
// copy and a dmidecode --dump-bin file from one input. A twin that is made
// must survive its machine file: saved and read back, it is the same machine;
// each of its items is what the machine file's reader makes of the text
// kelsim writes for it. The dump read from a file in chunks reads as the
// whole text does.
//
// Input: one byte of flags (1: an efivars copy, 2: an SMBIOS dump, 4:
// --force; the rest, plus one, the bytes of a read in chunks), the dump's
// and the archive's lengths as 4 bytes each (little-endian), the dump, the
// archive, and the SMBIOS dump in the rest.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "emulator/machine_compare.h"
#include "emulator/machine_file.h"
#include "emulator/machine_items.h"
#include "emulator/machine_save.h"
#include "fuzz_run.h"
#include "kelsim/dump_import.h"
#include "kelsim/twin_import.h"

using namespace kelfuzz;

namespace {

[[noreturn]] void Fail(const std::string &What) {
  fprintf(stderr, "fuzz: %s\n", What.c_str());
  abort();
}

// The problems and each item's text, one a line.
std::string Reading(kelsim::DumpText &Dump) {
  nlohmann::json Doc;
  std::vector<kelsim::DumpProblem> Problems;
  std::string Out;
  kelsim::ImportDump(Dump, "server.dump", Doc, Problems, [&](kelsim::Item &&I) {
    kelsim::PutItemText(I, Out);
    Out += '\n';
  });
  for (const kelsim::DumpProblem &P : Problems) Out += std::to_string(P.line) + ": " + P.problem + "\n";
  return Out + Doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n" + std::string(Dump.kept());
}

void ExpectTheSameInChunks(const std::string &Dump, size_t ReadBytes) {
  int Fd = memfd_create("server.dump", MFD_CLOEXEC);
  if (Fd < 0 || write(Fd, Dump.data(), Dump.size()) != (ssize_t)Dump.size() || lseek(Fd, 0, SEEK_SET) != 0)
    Fail("cannot make the dump's file");
  kelsim::DumpText Whole(Dump), Chunks(Fd, "server.dump", Dump.size(), ReadBytes);
  if (Reading(Whole) != Reading(Chunks) || !Chunks.error().empty())
    Fail("the dump read in chunks of " + std::to_string(ReadBytes) + " reads differently: " + Chunks.error());
}

void ExpectItemsAsTheFileReaderMakesThem(const kelsim::Machine &Twin) {
  kelsim::JsonDoc Tree;
  for (size_t K = 0; K < Twin.items.size(); K++) {
    const kelsim::Item &I = Twin.items[K];
    std::string Text, Error;
    kelsim::PutItemText(I, Text);
    kelsim::Item Parsed;
    if (!kelsim::ParseItemElement(Text, K, "the twin", Tree, Parsed, Error))
      Fail("a twin's item does not read back: " + Error);
    if (Parsed.name != I.name || Parsed.text != I.text || Parsed.opcode != I.opcode || Parsed.dataType != I.dataType ||
        Parsed.values != I.values || Parsed.optionStrings != I.optionStrings || Parsed.value != I.value ||
        Parsed.source != I.source)
      Fail("a twin's item reads back differently: " + Text);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  InputReader In(Data, Size);
  uint8_t Flags = In.Byte();
  size_t DumpLength = (size_t)In.Number(4), TarLength = (size_t)In.Number(4);
  std::string Dump = In.Bytes(DumpLength), Tar = In.Bytes(TarLength), Smbios = In.Rest();

  ExpectTheSameInChunks(Dump, 1 + (Flags >> 3));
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
  ExpectItemsAsTheFileReaderMakesThem(Twin);

  nlohmann::json Doc = kelsim::MachineToJson(Twin);
  kelsim::Machine Back;
  std::string Error;
  if (!kelsim::ParseMachine(Doc, "the saved twin", Back, Error)) {
    Fail("a twin's machine file does not load: " + Error);
  }
  std::string Changed = kelsim::FirstDifference(Twin, Back);
  if (!Changed.empty()) Fail("saving changed the twin's " + Changed);
  return 0;
}
