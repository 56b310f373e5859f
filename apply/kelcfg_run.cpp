// SPDX-License-Identifier: MIT
#include "kelcfg_run.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "bounded_file.h"

// Runs a program to its end, gathers what it prints and turns the way it ended into one status
// number. The output is read to end of file before waitpid, since a child blocked on a full pipe
// would never exit. Each path after pipe2 succeeds closes both pipe ends.
extern char **environ;

namespace kelapply {

namespace {

// How long a KelCfg sent SIGTERM has before SIGKILL. KelCfg has no handler,
// so only a process that cannot take the signal at once needs it.
constexpr long kGraceMs = 2000;

long NowMs() {
  struct timespec T;
  clock_gettime(CLOCK_MONOTONIC, &T);
  return (long)T.tv_sec * 1000 + T.tv_nsec / 1000000;
}

// Reads the pipe to its end; past the bound the rest is drained unkept, so
// that KelCfg is never left blocked on a full pipe. At the deadline the
// child is sent SIGTERM, after the grace SIGKILL, and the pipe is left:
// whatever else holds it open is not waited for.
bool Drain(int Fd, pid_t Pid, unsigned Timeout, KelCfgRun &Run) {
  bool Fits = true;
  long Deadline = NowMs() + (long)Timeout * 1000;
  char Chunk[65536];
  for (;;) {
    long Left = Deadline - NowMs();
    struct pollfd P = {Fd, POLLIN, 0};
    int Ready = Left > 0 ? poll(&P, 1, (int)(Left < 1000000 ? Left : 1000000)) : 0;
    if (Ready < 0 && errno == EINTR) continue;
    if (Ready == 0 && Left <= 0) {
      if (Run.timedOut) {
        kill(Pid, SIGKILL);
        break;
      }
      Run.timedOut = true;
      kill(Pid, SIGTERM);
      Deadline = NowMs() + kGraceMs;
      continue;
    }
    if (Ready <= 0) continue;
    ssize_t Got = read(Fd, Chunk, sizeof Chunk);
    if (Got < 0 && errno == EINTR) continue;
    if (Got <= 0) break;
    if (Run.output.size() + (size_t)Got > kFileLimit) Fits = false;
    if (Fits) Run.output.append(Chunk, (size_t)Got);
  }
  return Fits;
}

} // namespace

bool RunKelCfg(const std::string &Program, unsigned Timeout, const std::vector<std::string> &Args,
               const std::vector<std::string> &ShownArgs, KelCfgRun &Run, std::string &Error) {
  Run.shownArgs = ShownArgs;
  int Pipe[2];
  if (pipe2(Pipe, O_CLOEXEC) != 0) {
    Error = std::string("cannot make a pipe for KelCfg: ") + strerror(errno);
    return false;
  }
  std::vector<char *> Argv;
  Argv.push_back(const_cast<char *>(Program.c_str()));
  for (const std::string &A : Args) Argv.push_back(const_cast<char *>(A.c_str()));
  Argv.push_back(nullptr);

  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 1);
  posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 2);
  pid_t Pid = -1;
  int Failed = posix_spawn(&Pid, Program.c_str(), &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  close(Pipe[1]);
  if (Failed != 0) {
    close(Pipe[0]);
    Error = "cannot run " + Program + ": " + strerror(Failed);
    return false;
  }
  bool Fits = Drain(Pipe[0], Pid, Timeout, Run);
  close(Pipe[0]);
  int W = 0;
  while (waitpid(Pid, &W, 0) < 0 && errno == EINTR) {
  }
  Run.status = WIFEXITED(W) ? WEXITSTATUS(W) : 128 + WTERMSIG(W);
  if (Run.timedOut) {
    Error = "KelCfg " + (ShownArgs.empty() ? std::string() : ShownArgs[0]) + " did not end within " +
            std::to_string(Timeout) + (Timeout == 1 ? " second" : " seconds") + "; kelcfg-apply ended it";
    return false;
  }
  if (!Fits) Error = "KelCfg's output is larger than 16 MiB";
  return Fits;
}

} // namespace kelapply
