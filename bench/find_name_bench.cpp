// SPDX-License-Identifier: MIT
// FindNameAddress on a catalogue of 100,000 items, loaded from the
// synthetic machine through the emulated firmware, the way the tool loads
// it. A lookup costs the same for the first item, the last one and a name
// that is not there: it does not walk the catalogue.
#include <stdio.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "KelCfg/catalogue.h"
#include "KelCfg/channel.h"
#include "emulator/machine_file.h"
#include "profiles/profiles.h"
#include "emulator/session.h"

namespace {

constexpr int kItems = 100000;

// The catalogue stays loaded for every benchmark of this binary.
struct LoadedSynthetic {
  kelsim::Machine machine;
  kelsim::Session session;
  bool loaded = false;

  LoadedSynthetic() {
    nlohmann::json Doc;
    std::string Error;
    if (!kelsim::BuiltinProfile("synthetic:" + std::to_string(kItems), Doc, Error) ||
        !kelsim::ParseMachine(Doc, "synthetic", machine, Error) || !session.Start(machine, "", Error)) {
      fprintf(stderr, "cannot set up the synthetic machine: %s\n", Error.c_str());
      return;
    }
    kelsim::gSession = &session;
    loaded = SetupSMICommunication() == 0 && init() == 0 && mSetupItemNumber == (UINT32)kItems;
  }
  ~LoadedSynthetic() {
    FreeCatalogue();
    CloseSMICommunication();
    kelsim::gSession = nullptr;
  }
};

LoadedSynthetic &Catalogue() {
  static LoadedSynthetic Loaded;
  return Loaded;
}

// Looks the names up in turn; Names is built only once the catalogue is in.
template <typename NAMES> void Lookup(benchmark::State &State, NAMES MakeNames) {
  if (!Catalogue().loaded) {
    State.SkipWithError("the synthetic catalogue did not load");
    return;
  }
  std::vector<std::string> Names = MakeNames();
  size_t K = 0;
  for (auto _ : State) {
    benchmark::DoNotOptimize(FindNameAddress(Names[K].c_str()));
    K = K + 1 == Names.size() ? 0 : K + 1;
  }
}

void BM_FindFirstItem(benchmark::State &State) {
  Lookup(State, [] { return std::vector<std::string>{mSetupNameSplit[0]}; });
}

void BM_FindLastItem(benchmark::State &State) {
  Lookup(State, [] { return std::vector<std::string>{mSetupNameSplit[kItems - 1]}; });
}

void BM_FindItemsAllOver(benchmark::State &State) {
  Lookup(State, [] {
    std::vector<std::string> Names;
    for (int I = 0; I < kItems; I += 97) Names.push_back(mSetupNameSplit[I]);
    return Names;
  });
}

void BM_FindMissingName(benchmark::State &State) {
  Lookup(State, [] { return std::vector<std::string>{"Synth99999NotThere"}; });
}

BENCHMARK(BM_FindFirstItem);
BENCHMARK(BM_FindLastItem);
BENCHMARK(BM_FindItemsAllOver);
BENCHMARK(BM_FindMissingName);

} // namespace
