// SPDX-License-Identifier: MIT
// Runs KelCfg on an emulated machine as a child process, the way a user
// does, and collects everything the user and the firmware saw.
//
// By default the tool runs inside kelsim (`kelsim run`); with the
// environment variable KELCFG_TEST_MODE=exec the same cases run the shipped
// binary under `kelsim exec`.
#ifndef KELCFG_TESTS_CLI_HARNESS_H
#define KELCFG_TESTS_CLI_HARNESS_H

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelcfg_test {

struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1; // exit status, or 128 + signal number
};

// Runs Argv (Argv[0] is the program path) with Input on standard input.
ProcessResult RunProcess(const std::vector<std::string> &Argv, const std::string &Input = "");

// A process started with standard input closed, for tests that act while it
// runs. It is killed if it is still running when the object goes.
class RunningProcess {
public:
  explicit RunningProcess(const std::vector<std::string> &Argv);
  RunningProcess(const RunningProcess &) = delete;
  RunningProcess &operator=(const RunningProcess &) = delete;
  ~RunningProcess();

  // Collects its output until standard error holds Text; false when it ends
  // or ten seconds pass first (a stuck run, not a slow one).
  bool WaitForError(const std::string &Text);
  // Collects the rest of its output and waits for it to end.
  ProcessResult Finish();

private:
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  ProcessResult result_;
};

struct CliResult : ProcessResult {
  std::vector<nlohmann::json> trace; // one object per SMI of this run
};

bool ExecMode();

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// when the object goes.
class ScopedTempDir {
public:
  ScopedTempDir();
  ScopedTempDir(ScopedTempDir &&Other) noexcept : path_(std::move(Other.path_)) { Other.path_.clear(); }
  ScopedTempDir(const ScopedTempDir &) = delete;
  ScopedTempDir &operator=(const ScopedTempDir &) = delete;
  ~ScopedTempDir();

  const std::string &path() const { return path_; }
  // A path inside the directory.
  std::string File(const std::string &Name) const { return path_ + "/" + Name; }

private:
  std::string path_;
};

// A machine file in a fresh temporary directory, removed with the object.
class TestMachine {
public:
  // From a built-in profile name ("demo", "minimal", "synthetic:N").
  static TestMachine FromProfile(const std::string &Profile);
  // From the text of a machine file.
  static TestMachine FromJson(const std::string &Json);
  static TestMachine FromJson(const nlohmann::json &Json) { return FromJson(Json.dump()); }

  TestMachine(TestMachine &&Other) noexcept = default;
  TestMachine(const TestMachine &) = delete;

  // KelCfg with Args (without the program name). Options are kelsim's own
  // options placed before "--", such as {"--fail-alloc", "3"}.
  CliResult Run(const std::vector<std::string> &Args, const std::string &Input = "",
                const std::vector<std::string> &Options = {}) const;
  // The machine file as it is now.
  nlohmann::json State() const;
  // `kelsim show` of this machine.
  ProcessResult Show() const;

  const std::string &path() const { return path_; }
  const std::string &dir() const { return dir_.path(); }
  // A path inside the machine's directory, for configuration files and such.
  std::string File(const std::string &Name) const { return dir_.File(Name); }

private:
  TestMachine() : path_(dir_.File("machine.json")) {}
  ScopedTempDir dir_;
  std::string path_;
};

// kelsim's command line for Command on machine M: the program, the command,
// "--machine" and M's file, then Rest.
std::vector<std::string> KelsimArgv(const std::string &Command, const TestMachine &M,
                                    const std::vector<std::string> &Rest = {});
// The command line that runs KelCfg with Args on M the way the CLI suites
// do: inside `kelsim run`, or the shipped binary under `kelsim exec`, tracing
// to TracePath. Options are kelsim's own, placed before "--".
std::vector<std::string> KelCfgArgv(const TestMachine &M, const std::string &TracePath,
                                    const std::vector<std::string> &Args,
                                    const std::vector<std::string> &Options = {});

// kelsim with Args (without the program name).
ProcessResult Kelsim(const std::vector<std::string> &Args);
// Program (Program[0] is its path) under `kelsim exec` on M, whatever mode
// the CLI suites run in, with the requests of every KelCfg it starts.
CliResult KelsimExec(const TestMachine &M, const std::vector<std::string> &Program, const std::string &Input = "");

std::string KelsimPath();
std::string KelCfgHardwarePath();
std::string ReadFile(const std::string &Path);
// A trace file: one JSON object per line.
std::vector<nlohmann::json> ReadTrace(const std::string &Path);
// The same from the trace's text.
std::vector<nlohmann::json> TraceEntries(const std::string &Text);
// The sub-function of each request of a trace, in order; -1 where it has none.
std::vector<int> Subs(const std::vector<nlohmann::json> &Trace);
inline std::vector<int> Subs(const CliResult &R) { return Subs(R.trace); }
void WriteFile(const std::string &Path, const std::string &Text);
// The names in directory Dir, without "." and ".."; none when it cannot be read.
std::set<std::string> DirectoryEntries(const std::string &Dir);

// The text every failed run ends with.
extern const char kFailureLine[];

} // namespace kelcfg_test

#endif
