// SPDX-License-Identifier: MIT
#include "cli_harness.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace kelcfg_test {

// Starts programs as child processes, feeds their input and collects both output streams and the
// exit status, so that tests can check what a user would see. Spawn makes the pipes and the child,
// Pump moves bytes until both outputs close, and Reap turns the wait status into one number;
// RunProcess does the three in order, while RunningProcess spreads them over its lifetime. Command
// lines are built in layers, KelCfgArgv on top of KelsimArgv. TestMachine::Run puts these together
// and then reads the trace file from the machine's temporary directory.
const char kFailureLine[] = "\nKelCfg process Failed!\n";

std::string KelsimPath() { return KELSIM_PATH; }
std::string KelCfgHardwarePath() { return KELCFG_HW_PATH; }

bool ExecMode() {
  const char *Mode = getenv("KELCFG_TEST_MODE");
  return Mode != nullptr && strcmp(Mode, "exec") == 0;
}

// A file that cannot be opened gives empty text, not an error, so ReadTrace gives no entries for a
// run that left no trace.
std::string ReadFile(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

std::set<std::string> DirectoryEntries(const std::string &Dir) {
  std::set<std::string> Names;
  DIR *D = opendir(Dir.c_str());
  // A directory that did not open starts the loop at null and so yields no names.
  for (struct dirent *E = D ? readdir(D) : nullptr; E != nullptr; E = readdir(D))
    if (strcmp(E->d_name, ".") != 0 && strcmp(E->d_name, "..") != 0) Names.insert(E->d_name);
  if (D) closedir(D);
  return Names;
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
  // With nothing to send, the child gets end of file at once. Finish passes -1 with empty text,
  // and close then only fails with EBADF.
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
      // A hangup is handled as readable: read first returns the bytes still in the pipe and then
      // 0, which closes the stream.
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
  // Both outputs can close before all input is sent. Closing the pipe here lets a child that still
  // reads see end of file, or Reap could wait forever.
  if (InFd >= 0) close(InFd);
}

// remove takes files and empty directories alike; a nonzero return stops the walk and becomes
// nftw's result.
int RemoveEntry(const char *Path, const struct stat *, int, struct FTW *) { return remove(Path) == 0 ? 0 : -1; }

} // namespace

ScopedTempDir::ScopedTempDir() {
  const char *Tmp = getenv("TMPDIR");
  std::string Template = std::string(Tmp && *Tmp ? Tmp : "/tmp") + "/kelcfg-test-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable copy with a terminator.
  std::vector<char> Dir(Template.begin(), Template.end());
  Dir.push_back('\0');
  if (mkdtemp(Dir.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + std::string(strerror(errno)));
  path_ = Dir.data();
}

// Depth first and without following links, so that only the tree itself goes.
ScopedTempDir::~ScopedTempDir() {
  // The move constructor clears the source's path, so only the new owner removes the directory.
  if (path_.empty()) return;
  if (nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS) != 0)
    ADD_FAILURE() << "cannot remove " << path_ << ": " << strerror(errno);
}

std::vector<nlohmann::json> TraceEntries(const std::string &Text) {
  std::vector<nlohmann::json> Entries;
  std::istringstream In(Text);
  std::string Line;
  while (std::getline(In, Line)) {
    if (!Line.empty()) Entries.push_back(nlohmann::json::parse(Line));
  }
  return Entries;
}

std::vector<nlohmann::json> ReadTrace(const std::string &Path) { return TraceEntries(ReadFile(Path)); }

std::vector<int> Subs(const std::vector<nlohmann::json> &Trace) {
  std::vector<int> Out;
  for (const nlohmann::json &E : Trace) Out.push_back(E.value("sub", -1));
  return Out;
}

namespace {

// Starts Argv with pipes for its three streams; Fds gets the parent's ends
// (standard input, output, error).
pid_t Spawn(const std::vector<std::string> &Argv, int Fds[3]) {
  int In[2], Out[2], Err[2];
  // Close-on-exec keeps these descriptors out of later children, where a copied write end would
  // hold back end of file. The dup2 copies at 0 to 2 do not carry the flag and survive execv.
  if (pipe2(In, O_CLOEXEC) != 0 || pipe2(Out, O_CLOEXEC) != 0 || pipe2(Err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  // Writing to a child that has closed its input must fail with EPIPE in Pump instead of killing
  // the test process.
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
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied from
    // the parent.
    _exit(127);
  }
  // While the parent held a write end of the output pipes, its reads would never see end of file
  // and Pump would not return.
  close(In[0]);
  close(Out[1]);
  close(Err[1]);
  Fds[0] = In[1];
  Fds[1] = Out[0];
  Fds[2] = Err[0];
  return Pid;
}

int Reap(pid_t Pid) {
  int WaitStatus = 0;
  waitpid(Pid, &WaitStatus, 0);
  // A child killed by SIGKILL, signal 9, gives 137.
  return WIFEXITED(WaitStatus) ? WEXITSTATUS(WaitStatus) : 128 + WTERMSIG(WaitStatus);
}

} // namespace

ProcessResult RunProcess(const std::vector<std::string> &Argv, const std::string &Input) {
  int Fds[3];
  pid_t Pid = Spawn(Argv, Fds);
  ProcessResult R;
  // Draining comes before waiting: a child blocked on a full pipe would never exit.
  Pump(Fds[0], Input, Fds[1], Fds[2], R);
  R.status = Reap(Pid);
  return R;
}

RunningProcess::RunningProcess(const std::vector<std::string> &Argv) {
  int Fds[3];
  pid_ = Spawn(Argv, Fds);
  close(Fds[0]);
  out_ = Fds[1];
  err_ = Fds[2];
}

RunningProcess::~RunningProcess() {
  // After Finish the pid is -1, so a number the system may have given to another process is not
  // killed.
  if (pid_ < 0) return;
  kill(pid_, SIGKILL);
  Finish();
}

bool RunningProcess::WaitForError(const std::string &Text) {
  constexpr int kDeadlineMs = 10000;
  struct timespec Start, Now;
  clock_gettime(CLOCK_MONOTONIC, &Start);
  for (;;) {
    // The search covers everything collected so far, so text split over two reads is found, and so
    // is text that an earlier call collected.
    if (result_.err.find(Text) != std::string::npos) return true;
    clock_gettime(CLOCK_MONOTONIC, &Now);
    // The nanosecond part may be negative: from 5.9 s to 7.1 s is 2000 - 800 = 1200 ms, which
    // leaves 8800.
    long Left = kDeadlineMs - ((Now.tv_sec - Start.tv_sec) * 1000L + (Now.tv_nsec - Start.tv_nsec) / 1000000L);
    struct pollfd P[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (Left <= 0 || poll(P, 2, (int)Left) <= 0) return false;
    std::string *Sinks[2] = {&result_.out, &result_.err};
    for (int I = 0; I < 2; I++) {
      if (!(P[I].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char Chunk[4096];
      ssize_t Got = read(P[I].fd, Chunk, sizeof Chunk);
      if (Got <= 0) return false; // it closed its output: it has ended
      Sinks[I]->append(Chunk, (size_t)Got);
    }
  }
}

ProcessResult RunningProcess::Finish() {
  if (pid_ < 0) return result_;
  Pump(-1, "", out_, err_, result_);
  result_.status = Reap(pid_);
  pid_ = -1;
  return result_;
}

TestMachine TestMachine::FromProfile(const std::string &Profile) {
  TestMachine M;
  ProcessResult R = RunProcess({KelsimPath(), "new", "--profile", Profile, M.path_});
  if (R.status != 0) throw std::runtime_error("kelsim new failed: " + R.err);
  return M;
}

TestMachine TestMachine::FromJson(const std::string &Json) {
  TestMachine M;
  WriteFile(M.path_, Json);
  return M;
}

std::vector<std::string> KelsimArgv(const std::string &Command, const TestMachine &M,
                                    const std::vector<std::string> &Rest) {
  std::vector<std::string> Argv = {KelsimPath(), Command, "--machine", M.path()};
  Argv.insert(Argv.end(), Rest.begin(), Rest.end());
  return Argv;
}

std::vector<std::string> KelCfgArgv(const TestMachine &M, const std::string &TracePath,
                                    const std::vector<std::string> &Args, const std::vector<std::string> &Options) {
  std::vector<std::string> Rest = {"--trace", TracePath};
  Rest.insert(Rest.end(), Options.begin(), Options.end());
  Rest.push_back("--");
  // In exec mode the program to start comes first after "--"; in run mode KelCfg's own arguments
  // follow directly.
  if (ExecMode()) Rest.push_back(KelCfgHardwarePath());
  Rest.insert(Rest.end(), Args.begin(), Args.end());
  return KelsimArgv(ExecMode() ? "exec" : "run", M, Rest);
}

CliResult TestMachine::Run(const std::vector<std::string> &Args, const std::string &Input,
                           const std::vector<std::string> &Options) const {
  std::string TracePath = File("trace.jsonl");
  // Each run uses the same trace name, so entries of an earlier run could otherwise pass for this
  // one's.
  unlink(TracePath.c_str());
  CliResult R;
  // Assigns only the base part of R; the trace is filled in afterwards.
  static_cast<ProcessResult &>(R) = RunProcess(KelCfgArgv(*this, TracePath, Args, Options), Input);
  R.trace = ReadTrace(TracePath);
  return R;
}

ProcessResult Kelsim(const std::vector<std::string> &Args) {
  std::vector<std::string> Argv = {KelsimPath()};
  Argv.insert(Argv.end(), Args.begin(), Args.end());
  return RunProcess(Argv);
}

CliResult KelsimExec(const TestMachine &M, const std::vector<std::string> &Program, const std::string &Input) {
  std::string TracePath = M.File("exec-trace.jsonl");
  unlink(TracePath.c_str());
  std::vector<std::string> Rest = {"--trace", TracePath, "--"};
  Rest.insert(Rest.end(), Program.begin(), Program.end());
  CliResult R;
  static_cast<ProcessResult &>(R) = RunProcess(KelsimArgv("exec", M, Rest), Input);
  R.trace = ReadTrace(TracePath);
  return R;
}

nlohmann::json TestMachine::State() const { return nlohmann::json::parse(ReadFile(path_)); }

ProcessResult TestMachine::Show() const { return RunProcess(KelsimArgv("show", *this)); }

} // namespace kelcfg_test
