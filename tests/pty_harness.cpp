// SPDX-License-Identifier: MIT
#include "pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace kelcfg_test {

namespace {

constexpr int kDeadlineMs = 10000; // a stuck run, not a slow one

long NowMs() {
  struct timespec T;
  clock_gettime(CLOCK_MONOTONIC, &T);
  return T.tv_sec * 1000L + T.tv_nsec / 1000000L;
}

[[noreturn]] void ExecOnTerminal(int Slave, int ErrFd, const std::vector<std::string> &Argv) {
  setsid();
  ioctl(Slave, TIOCSCTTY, 0);
  dup2(Slave, 0);
  dup2(Slave, 1);
  dup2(ErrFd, 2);
  std::vector<char *> Args;
  for (const std::string &A : Argv) Args.push_back(const_cast<char *>(A.c_str()));
  Args.push_back(nullptr);
  execv(Args[0], Args.data());
  _exit(127);
}

// The slave's modes, as the master sees them.
bool WaitsForKeys(int Master) {
  struct termios T;
  return tcgetattr(Master, &T) == 0 && (T.c_lflag & ICANON) == 0;
}

struct Conversation {
  int master;
  int err;
  const std::vector<PtyStep> &steps;
  size_t next = 0;    // the step whose prompt is awaited
  size_t scanned = 0; // terminal output before this belongs to earlier steps
};

// Types the next step's keys once its prompt is shown and the tool reads.
void TypeWhenAsked(Conversation &C, CliResult &R) {
  while (C.next < C.steps.size()) {
    const PtyStep &Step = C.steps[C.next];
    size_t At = R.out.find(Step.prompt, C.scanned);
    if (At == std::string::npos || !WaitsForKeys(C.master)) return;
    if (Step.whileAsked) Step.whileAsked();
    if (write(C.master, Step.keys.data(), Step.keys.size()) != (ssize_t)Step.keys.size())
      throw std::runtime_error("cannot type on the pseudo-terminal");
    C.scanned = At + Step.prompt.size();
    C.next++;
  }
}

// Reads one chunk; false at the end of the stream (EIO on a master whose
// slave is closed).
bool Drain(int Fd, std::string &Sink) {
  char Chunk[4096];
  ssize_t Got = read(Fd, Chunk, sizeof Chunk);
  if (Got <= 0) return false;
  Sink.append(Chunk, (size_t)Got);
  return true;
}

// False when the deadline passed first.
bool Converse(Conversation &C, CliResult &R) {
  long Deadline = NowMs() + kDeadlineMs;
  int Fds[2] = {C.master, C.err};
  std::string *Sinks[2] = {&R.out, &R.err};
  while (Fds[0] >= 0 || Fds[1] >= 0) {
    long Left = Deadline - NowMs();
    if (Left <= 0) return false;
    struct pollfd P[2] = {{Fds[0], POLLIN, 0}, {Fds[1], POLLIN, 0}};
    // Mode changes make no output, so look again soon while a step waits.
    int Wait = C.next < C.steps.size() ? 5 : (int)Left;
    if (poll(P, 2, Wait) < 0) return false;
    for (int I = 0; I < 2; I++) {
      if (Fds[I] >= 0 && (P[I].revents & (POLLIN | POLLHUP | POLLERR)) && !Drain(Fds[I], *Sinks[I])) Fds[I] = -1;
    }
    if (Fds[0] >= 0) TypeWhenAsked(C, R);
  }
  return true;
}

} // namespace

CliResult RunArgvOnTerminal(const std::vector<std::string> &Argv, const std::vector<PtyStep> &Steps) {
  int Master, Slave, Err[2];
  if (openpty(&Master, &Slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  struct termios T;
  tcgetattr(Slave, &T);
  T.c_oflag &= ~(tcflag_t)OPOST;
  tcsetattr(Slave, TCSANOW, &T);
  if (pipe2(Err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  fcntl(Master, F_SETFD, FD_CLOEXEC);

  pid_t Pid = fork();
  if (Pid == 0) ExecOnTerminal(Slave, Err[1], Argv);
  close(Slave);
  close(Err[1]);
  CliResult R;
  Conversation C{Master, Err[0], Steps};
  bool Finished = Converse(C, R);
  if (!Finished) kill(Pid, SIGKILL);
  close(Master);
  close(Err[0]);
  int WaitStatus = 0;
  waitpid(Pid, &WaitStatus, 0);
  R.status = WIFEXITED(WaitStatus) ? WEXITSTATUS(WaitStatus) : 128 + WTERMSIG(WaitStatus);
  if (!Finished || C.next < Steps.size()) {
    R.status = -1;
    R.err += "[pty harness: the run ended or stalled before the prompt \"" +
             (C.next < Steps.size() ? Steps[C.next].prompt : std::string("(end)")) + "\"]";
  }
  return R;
}

CliResult RunOnTerminal(const TestMachine &M, const std::vector<std::string> &Args,
                        const std::vector<PtyStep> &Steps) {
  std::string TracePath = M.File("trace.jsonl");
  unlink(TracePath.c_str());
  CliResult R = RunArgvOnTerminal(KelCfgArgv(M, TracePath, Args), Steps);
  R.trace = ReadTrace(TracePath);
  return R;
}

} // namespace kelcfg_test
