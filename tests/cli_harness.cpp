#include "cli_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kelcfg_test {

const char kFailureLine[] = "\nKelCfg process Failed!\n";

std::string KelsimPath() { return KELSIM_PATH; }
std::string KelCfgHardwarePath() { return KELCFG_HW_PATH; }

bool ExecMode() {
  const char *Mode = getenv("KELCFG_TEST_MODE");
  return Mode != nullptr && strcmp(Mode, "exec") == 0;
}

std::string ReadFile(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

void WriteFile(const std::string &Path, const std::string &Text) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out << Text;
  if (!Out) throw std::runtime_error("cannot write " + Path);
}

namespace {

// Feeds Input and drains both output pipes without blocking on either.
void Pump(int InFd, const std::string &Input, int OutFd, int ErrFd, ProcessResult &R) {
  size_t Sent = 0;
  if (Input.empty()) {
    close(InFd);
    InFd = -1;
  }
  std::string *Sinks[2] = {&R.out, &R.err};
  int Fds[2] = {OutFd, ErrFd};
  while (Fds[0] >= 0 || Fds[1] >= 0) {
    struct pollfd P[3];
    int N = 0;
    for (int I = 0; I < 2; I++) P[N++] = {Fds[I], POLLIN, 0};
    P[N++] = {InFd, POLLOUT, 0};
    if (poll(P, N, -1) < 0) break;
    for (int I = 0; I < 2; I++) {
      if (Fds[I] < 0 || !(P[I].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char Chunk[65536];
      ssize_t Got = read(Fds[I], Chunk, sizeof Chunk);
      if (Got <= 0) {
        close(Fds[I]);
        Fds[I] = -1;
      } else {
        Sinks[I]->append(Chunk, (size_t)Got);
      }
    }
    if (InFd >= 0 && (P[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t Put = write(InFd, Input.data() + Sent, Input.size() - Sent);
      if (Put > 0) Sent += (size_t)Put;
      if (Put <= 0 || Sent == Input.size()) {
        close(InFd);
        InFd = -1;
      }
    }
  }
  if (InFd >= 0) close(InFd);
}

std::string MakeTempDir() {
  const char *Tmp = getenv("TMPDIR");
  std::string Template = std::string(Tmp && *Tmp ? Tmp : "/tmp") + "/kelcfg-test-XXXXXX";
  std::vector<char> Dir(Template.begin(), Template.end());
  Dir.push_back('\0');
  if (mkdtemp(Dir.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return Dir.data();
}

} // namespace

std::vector<nlohmann::json> ReadTrace(const std::string &Path) {
  std::vector<nlohmann::json> Entries;
  std::ifstream In(Path);
  std::string Line;
  while (std::getline(In, Line)) {
    if (!Line.empty()) Entries.push_back(nlohmann::json::parse(Line));
  }
  return Entries;
}

ProcessResult RunProcess(const std::vector<std::string> &Argv, const std::string &Input) {
  int In[2], Out[2], Err[2];
  if (pipe2(In, O_CLOEXEC) != 0 || pipe2(Out, O_CLOEXEC) != 0 || pipe2(Err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  signal(SIGPIPE, SIG_IGN);
  pid_t Pid = fork();
  if (Pid == 0) {
    dup2(In[0], 0);
    dup2(Out[1], 1);
    dup2(Err[1], 2);
    std::vector<char *> Args;
    for (const std::string &A : Argv) Args.push_back(const_cast<char *>(A.c_str()));
    Args.push_back(nullptr);
    execv(Args[0], Args.data());
    _exit(127);
  }
  close(In[0]);
  close(Out[1]);
  close(Err[1]);
  ProcessResult R;
  Pump(In[1], Input, Out[0], Err[0], R);
  int WaitStatus = 0;
  waitpid(Pid, &WaitStatus, 0);
  R.status = WIFEXITED(WaitStatus) ? WEXITSTATUS(WaitStatus) : 128 + WTERMSIG(WaitStatus);
  return R;
}

TestMachine TestMachine::FromProfile(const std::string &Profile) {
  TestMachine M;
  M.dir_ = MakeTempDir();
  M.path_ = M.dir_ + "/machine.json";
  ProcessResult R = RunProcess({KelsimPath(), "new", "--profile", Profile, M.path_});
  if (R.status != 0) throw std::runtime_error("kelsim new failed: " + R.err);
  return M;
}

TestMachine TestMachine::FromJson(const std::string &Json) {
  TestMachine M;
  M.dir_ = MakeTempDir();
  M.path_ = M.dir_ + "/machine.json";
  WriteFile(M.path_, Json);
  return M;
}

TestMachine::TestMachine(TestMachine &&Other) noexcept : dir_(std::move(Other.dir_)), path_(std::move(Other.path_)) {
  Other.dir_.clear();
}

TestMachine::~TestMachine() {
  if (dir_.empty()) return;
  std::error_code Ignored;
  std::filesystem::remove_all(dir_, Ignored);
}

CliResult TestMachine::Run(const std::vector<std::string> &Args, const std::string &Input,
                           const std::vector<std::string> &Options) const {
  std::string TracePath = dir_ + "/trace.jsonl";
  unlink(TracePath.c_str());
  std::vector<std::string> Argv = {KelsimPath(), ExecMode() ? "exec" : "run", "--machine", path_, "--trace",
                                   TracePath};
  Argv.insert(Argv.end(), Options.begin(), Options.end());
  Argv.push_back("--");
  if (ExecMode()) Argv.push_back(KelCfgHardwarePath());
  Argv.insert(Argv.end(), Args.begin(), Args.end());
  CliResult R;
  static_cast<ProcessResult &>(R) = RunProcess(Argv, Input);
  R.trace = ReadTrace(TracePath);
  return R;
}

nlohmann::json TestMachine::State() const { return nlohmann::json::parse(ReadFile(path_)); }

ProcessResult TestMachine::Show() const { return RunProcess({KelsimPath(), "show", "--machine", path_}); }

} // namespace kelcfg_test
