// SPDX-License-Identifier: MIT
// The batch read (-rf In -o Out) and batch write (-wf In) of a file that
// names every item of a synthetic machine, from 1,000 to 100,000 items, run
// in-process on the emulated machine exactly as `kelsim run` does. Both must
// grow linearly with the file: the reported complexity should be O(N) and the
// time per item flat.
//
//   build/kelcfg_bench --benchmark_filter=Batch --benchmark_min_time=2
//
// BM_BatchBaseline is the part of each run that is not the batch (channel,
// catalogue, one item read), to subtract from the other two.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "emulator/machine_file.h"
#include "emulator/session.h"
#include "kelsim/run_kelcfg.h"
#include "profiles/profiles.h"

namespace {

struct BatchFixture {
  kelsim::Machine machine;
  kelsim::Session session;
  std::string dir, in, out;

  bool Start(long Items, std::string &Error) {
    nlohmann::json Doc;
    if (!kelsim::BuiltinProfile("synthetic:" + std::to_string(Items), Doc, Error) ||
        !kelsim::ParseMachine(Doc, "bench", machine, Error)) {
      return false;
    }
    char Template[] = "/tmp/kelcfg-batch-bench-XXXXXX";
    if (mkdtemp(Template) == nullptr) {
      Error = "mkdtemp failed";
      return false;
    }
    dir = Template;
    in = dir + "/in.cfg";
    out = dir + "/out.cfg";
    std::ofstream File(in);
    for (const kelsim::Item &I : machine.items) File << I.name << " = 0;\n";
    File.close();
    if (!session.Start(machine, "", Error)) return false;
    return true;
  }

  ~BatchFixture() {
    session.Finish();
    unlink(in.c_str());
    unlink(out.c_str());
    rmdir(dir.c_str());
  }
};

// Runs the tool with Args, its standard output sent to /dev/null.
int RunQuietly(kelsim::Session &S, std::vector<std::string> Args) {
  std::vector<char *> Argv;
  for (std::string &A : Args) Argv.push_back(A.data());
  fflush(stdout);
  int Saved = dup(1);
  int Null = open("/dev/null", O_WRONLY);
  dup2(Null, 1);
  close(Null);
  int Status = kelsim::RunKelCfg(S, Argv, 0);
  dup2(Saved, 1);
  close(Saved);
  return Status;
}

void BM_BatchRead(benchmark::State &State) {
  BatchFixture F;
  std::string Error;
  if (!F.Start(State.range(0), Error)) {
    State.SkipWithError(Error.c_str());
    return;
  }
  for (auto _ : State) {
    if (RunQuietly(F.session, {"-rf", F.in, "-o", F.out}) != 0) {
      State.SkipWithError("the batch read failed");
      return;
    }
  }
  State.SetComplexityN(State.range(0));
  State.SetItemsProcessed(State.iterations() * State.range(0));
}

void BM_BatchWrite(benchmark::State &State) {
  BatchFixture F;
  std::string Error;
  if (!F.Start(State.range(0), Error)) {
    State.SkipWithError(Error.c_str());
    return;
  }
  // The file the batch read writes: every value in the tool's own notation.
  if (RunQuietly(F.session, {"-rf", F.in, "-o", F.out}) != 0) {
    State.SkipWithError("the batch read failed");
    return;
  }
  for (auto _ : State) {
    if (RunQuietly(F.session, {"-wf", F.out}) != 0) {
      State.SkipWithError("the batch write failed");
      return;
    }
  }
  State.SetComplexityN(State.range(0));
  State.SetItemsProcessed(State.iterations() * State.range(0));
}

// The part of every run that is not the batch: opening the channel and
// loading the catalogue, with a single item read.
void BM_BatchBaseline(benchmark::State &State) {
  BatchFixture F;
  std::string Error;
  if (!F.Start(State.range(0), Error)) {
    State.SkipWithError(Error.c_str());
    return;
  }
  std::string First = F.machine.items.front().name;
  for (auto _ : State) {
    if (RunQuietly(F.session, {"-r", First}) != 0) {
      State.SkipWithError("the read failed");
      return;
    }
  }
  State.SetComplexityN(State.range(0));
}

} // namespace

BENCHMARK(BM_BatchBaseline)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_BatchRead)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_BatchWrite)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
