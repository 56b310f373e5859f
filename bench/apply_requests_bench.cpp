// SPDX-License-Identifier: MIT
// What kelcfg-apply costs the firmware when it changes N of the items a file
// names, on a synthetic machine, against the minimum: three catalogue loads
// (read, write, read back) and the batch requests of the values. The shipped
// kelcfg-apply and KelCfg run under `kelsim exec`, whose trace counts every
// request. Counters: requests, minimum, ratio (requests / minimum, 1 at the
// minimum), and one_load_ratio (against one catalogue load and the same value
// requests, the cost of a single KelCfg run).
//
//   build/bench/kelcfg_bench --benchmark_filter=ApplyRequests
//
// The programs are the ones of the same build tree, beside bench/.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

namespace {

constexpr long kItems = 2000;

std::string BuildDir() {
  char Self[PATH_MAX];
  ssize_t Length = readlink("/proc/self/exe", Self, sizeof Self - 1);
  if (Length <= 0) return ".";
  std::string Path(Self, (size_t)Length);
  Path = Path.substr(0, Path.rfind('/')); // bench/
  return Path.substr(0, Path.rfind('/'));
}

// Runs Argv with its output discarded; its exit status.
int Run(const std::vector<std::string> &Argv) {
  pid_t Pid = fork();
  if (Pid == 0) {
    int Null = open("/dev/null", O_WRONLY);
    dup2(Null, 1);
    dup2(Null, 2);
    std::vector<char *> Args;
    for (const std::string &A : Argv) Args.push_back(const_cast<char *>(A.c_str()));
    Args.push_back(nullptr);
    execv(Args[0], Args.data());
    _exit(127);
  }
  int Status = 0;
  waitpid(Pid, &Status, 0);
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128;
}

std::map<int, long> Requests(const std::string &Trace) {
  std::map<int, long> N;
  std::ifstream In(Trace);
  std::string Line;
  while (std::getline(In, Line))
    if (!Line.empty()) N[nlohmann::json::parse(Line)["sub"].get<int>()]++;
  return N;
}

long Sum(const std::map<int, long> &N) {
  long Total = 0;
  for (const auto &E : N) Total += E.second;
  return Total;
}

long Pieces(long Records) { return Records * 72 < 4096 ? 1 : (Records * 72 + 4031) / 4032; }

void BM_ApplyRequests(benchmark::State &State) {
  const long Changed = State.range(0);
  const std::string Build = BuildDir(), Kelsim = Build + "/kelsim";
  const char *Tmp = getenv("TMPDIR");
  std::string Template = std::string(Tmp != nullptr && Tmp[0] == '/' ? Tmp : "/tmp") + "/kelcfg-bench-XXXXXX";
  std::string Dir = mkdtemp(&Template[0]) != nullptr ? Template : "";
  std::string Machine = Dir + "/m.json", Trace = Dir + "/trace.jsonl", Desired = Dir + "/desired.cfg";
  std::vector<std::string> New = {Kelsim, "new", "--force", "--profile", "synthetic:" + std::to_string(kItems),
                                  Machine};
  if (Dir.empty() || Run(New) != 0) {
    State.SkipWithError("cannot make the machine (is kelsim built beside bench/?)");
    return;
  }
  // One catalogue load: a run that reads one item, less its one read.
  unlink(Trace.c_str());
  Run({Kelsim, "run", "--machine", Machine, "--trace", Trace, "--", "-r", "Synth00000Mode"});
  long Load = Sum(Requests(Trace)) - 1;

  // The file names every plain item; the first Changed of them change.
  nlohmann::json Doc = nlohmann::json::parse(std::ifstream(Machine));
  std::ostringstream File;
  long Named = 0, Changes = 0;
  for (const nlohmann::json &Item : Doc["items"]) {
    if (Item["kind"] != "oneof" && Item["kind"] != "checkbox") continue;
    nlohmann::json Value = Item["value"];
    if (Changes < Changed) {
      for (const nlohmann::json &O : Item["options"]) {
        nlohmann::json V = O.is_object() ? O["value"] : O;
        if (V != Value) {
          Value = V;
          Changes++;
          break;
        }
      }
    }
    File << Item["name"].get<std::string>() << " = " << Value.get<uint64_t>() << ";\n";
    Named++;
  }
  std::ofstream(Desired) << File.str();
  std::string Saved = Dir + "/saved.json";
  Run({"/bin/cp", Machine, Saved});

  long Total = 0;
  for (auto _ : State) {
    State.PauseTiming();
    Run({"/bin/cp", Saved, Machine});
    unlink(Trace.c_str());
    State.ResumeTiming();
    Run({Kelsim, "exec", "--machine", Machine, "--trace", Trace, "--", Build + "/kelcfg-apply", "--kelcfg",
         Build + "/KelCfg", Desired});
    State.PauseTiming();
    Total = Sum(Requests(Trace));
    State.ResumeTiming();
  }
  long Values = Pieces(Named) + (Changes == 0 ? 0 : 2 * Pieces(Changes) + 1); // + the write's lock query
  long Minimum = (Changes == 0 ? 1 : 3) * Load + Values;
  State.counters["changed"] = (double)Changes;
  State.counters["requests"] = (double)Total;
  State.counters["minimum"] = (double)Minimum;
  State.counters["ratio"] = (double)Total / (double)Minimum;
  State.counters["one_load_ratio"] = (double)Total / (double)(Load + Values);
  Run({"/bin/rm", "-rf", Dir});
}

BENCHMARK(BM_ApplyRequests)
    ->Arg(0)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
