// SPDX-License-Identifier: MIT
#include "kelcfg_run.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bounded_file.h"

// Runs a program to its end, gathers what it prints and turns the way it ended into one status
// number. The output is read to end of file before waitpid, since a child blocked on a full pipe
// would never exit. Each path after pipe2 succeeds closes both pipe ends.
extern char **environ;

namespace kelapply {

namespace {

// Reads the pipe to its end; past the bound the rest is drained unkept, so
// that KelCfg is never left blocked on a full pipe.
bool Drain(int Fd, std::string &Out) {
  bool Fits = true;
  char Chunk[65536];
  for (;;) {
    ssize_t Got = read(Fd, Chunk, sizeof Chunk);
    if (Got < 0 && errno == EINTR) continue;
    if (Got <= 0) break;
    // Once a chunk does not fit, no later one is appended, so Out stays an unbroken beginning of
    // the output.
    if (Out.size() + (size_t)Got > kFileLimit) Fits = false;
    if (Fits) Out.append(Chunk, (size_t)Got);
  }
  return Fits;
}

} // namespace

bool RunKelCfg(const std::string &Program, const std::vector<std::string> &Args,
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
  // posix_spawn returns the error number itself, so the message uses Failed and not errno.
  int Failed = posix_spawn(&Pid, Program.c_str(), &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  // While this copy of the write end is open, read would never report end of file.
  close(Pipe[1]);
  if (Failed != 0) {
    close(Pipe[0]);
    Error = "cannot run " + Program + ": " + strerror(Failed);
    return false;
  }
  bool Fits = Drain(Pipe[0], Run.output);
  close(Pipe[0]);
  int W = 0;
  while (waitpid(Pid, &W, 0) < 0 && errno == EINTR) {
  }
  // Death by signal 9 gives 137. The status is set even when the output was too large, so -1 means
  // the program never started.
  Run.status = WIFEXITED(W) ? WEXITSTATUS(W) : 128 + WTERMSIG(W);
  if (!Fits) Error = "KelCfg's output is larger than 16 MiB";
  return Fits;
}

} // namespace kelapply
