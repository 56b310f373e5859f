// SPDX-License-Identifier: MIT
// The catalogue load from raw area bytes, then what runs over the loaded
// catalogue: -dump (option display), -r of the first names, -w of the first
// name (validation) and -setdefault (validation of every default).
//
// Input: one byte whose bits 0 to 3 make the size query of the names,
// options, texts and option-strings area fail; the lengths of the first
// three areas (16 bits each); a candidate value (64 bits); the areas, the
// last one taking the rest. The firmware knows an item of each name of the
// names area, so that the value requests over them are answered.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "fuzz_run.h"

using namespace kelfuzz;

static void SetArea(kelsim::AreaOverride &Area, bool FailSize, const std::string &Bytes) {
  Area.present = true;
  Area.failSize = FailSize;
  Area.bytes.assign(Bytes.begin(), Bytes.end());
}

// The names of a names area as the firmware would hold them as items:
// each one up to its zero byte, at most 63 bytes.
static std::vector<std::string> NamesOf(const std::string &Area) {
  std::vector<std::string> Names;
  for (size_t At = 0; At < Area.size();) {
    size_t End = Area.find('\0', At);
    if (End == std::string::npos) break;
    if (End - At <= 63) Names.push_back(Area.substr(At, End - At));
    At = End + 1;
  }
  return Names;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  InputReader In(Data, Size);
  uint8_t Fails = In.Byte();
  size_t Lengths[3];
  for (size_t &L : Lengths) L = (size_t)In.Number(2);
  uint64_t Candidate = In.Number(8);
  std::string Areas[4];
  for (int A = 0; A < 3; A++) Areas[A] = In.Bytes(Lengths[A]);
  Areas[3] = In.Rest();

  kelsim::Machine M;
  kelsim::AreaOverride *Overrides[4] = {&M.areas.names, &M.areas.options, &M.areas.texts, &M.areas.optionStrings};
  for (int A = 0; A < 4; A++) SetArea(*Overrides[A], (Fails >> A) & 1, Areas[A]);
  std::vector<std::string> Names = NamesOf(Areas[0]);
  for (const std::string &Name : Names) {
    kelsim::Item I;
    I.name = Name;
    I.opcode = OPTION_OPCODE_NUMERIC;
    I.dataType = 3;
    I.values = {0, 0, ~0ULL};
    I.value = {Candidate};
    M.items.push_back(I);
  }

  RunKelCfg(M, {"-dump"});
  std::vector<std::string> Read = {"-r"};
  for (size_t K = 0; K < Names.size() && K < 4; K++) {
    if (!Names[K].empty()) Read.push_back(Names[K]);
  }
  if (Read.size() > 1) RunKelCfg(M, Read);
  if (!Names.empty() && !Names[0].empty() && Names[0].find(':') == std::string::npos) {
    char Value[32];
    snprintf(Value, sizeof Value, ":0x%llX", (unsigned long long)Candidate);
    RunKelCfg(M, {"-w", Names[0] + Value});
  }
  RunKelCfg(M, {"-setdefault"});
  return 0;
}
