// SPDX-License-Identifier: MIT
// Starting the program under ptrace and following it to its end.
#include "exec_tracer.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kelsim {

namespace {

// GCC marks an AddressSanitizer build with __SANITIZE_ADDRESS__, clang with
// __has_feature(address_sanitizer).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELSIM_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(KELSIM_ADDRESS_SANITIZER)
// A sanitizer build of kelsim traces the sanitizer build of the tool. Its
// leak check at exit must ptrace the process itself, which a traced process
// cannot allow, so it is turned off there; kelsim run still checks the tool.
void LeaveLeakCheckOff() {
  const char *Old = getenv("ASAN_OPTIONS");
  std::string Options = Old != nullptr && *Old != '\0' ? std::string(Old) + ":detect_leaks=0" : "detect_leaks=0";
  setenv("ASAN_OPTIONS", Options.c_str(), 1);
}
#else
void LeaveLeakCheckOff() {}
#endif

// What the child reports through its error pipe when it cannot go on.
struct ChildFailure {
  enum { kTraceMe = 1, kExec } step;
  int error;
};

// The child stops so that the tracer can set its options before the
// program starts.
[[noreturn]] void RunChild(const std::vector<char *> &Argv, int ErrorFd) {
  // Nothing of kelsim's own (machine lock, memory file, trace) reaches the
  // program; ErrorFd is close-on-exec already.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  LeaveLeakCheckOff();
  ChildFailure Failure{ChildFailure::kTraceMe, 0};
  if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0) {
    Failure.step = ChildFailure::kExec;
    if (raise(SIGSTOP) == 0) execvp(Argv[0], Argv.data());
  }
  Failure.error = errno;
  ssize_t Ignored = write(ErrorFd, &Failure, sizeof Failure);
  (void)Ignored;
  _exit(127);
}

bool Wait(pid_t Pid, int &WaitStatus) {
  for (;;) {
    if (waitpid(Pid, &WaitStatus, __WALL) == Pid) return true;
    if (errno != EINTR) return false;
  }
}

// The first stop is the child's own SIGSTOP, before the program runs.
bool Attach(pid_t Pid, std::string &Error) {
  int W = 0;
  if (!Wait(Pid, W) || !WIFSTOPPED(W) || WSTOPSIG(W) != SIGSTOP) {
    Error = PtraceRefused("the program could not be started under ptrace", 0);
    return false;
  }
  long Options = PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC | PTRACE_O_TRACEFORK |
                 PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE;
  if (ptrace(PTRACE_SETOPTIONS, Pid, nullptr, (void *)Options) != 0) {
    Error = PtraceRefused("cannot trace the program", errno);
    return false;
  }
  return true;
}

} // namespace

bool TraceProgram(Session &S, FirmwareFiles &Files, const std::vector<char *> &Argv, int &Status, std::string &Error) {
  int Pipe[2];
  if (pipe2(Pipe, O_CLOEXEC) != 0) {
    Error = std::string("exec: cannot create a pipe: ") + strerror(errno);
    return false;
  }
  fflush(stdout);
  fflush(stderr);
  pid_t Pid = fork();
  if (Pid == 0) RunChild(Argv, Pipe[1]);
  close(Pipe[1]);
  if (Pid < 0) {
    close(Pipe[0]);
    Error = std::string("exec: cannot fork: ") + strerror(errno);
    return false;
  }
  // A Ctrl-C or Ctrl-\\ of the terminal reaches the program, which decides;
  // kelsim goes on until it ends, so that the run's files are removed.
  struct sigaction Ignore = {}, OldInt = {}, OldQuit = {};
  Ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &Ignore, &OldInt);
  sigaction(SIGQUIT, &Ignore, &OldQuit);
  bool Ok = Attach(Pid, Error) && FollowProgram(S, Files, Pid, Status, Error);
  sigaction(SIGINT, &OldInt, nullptr);
  sigaction(SIGQUIT, &OldQuit, nullptr);
  if (!Ok) {
    kill(Pid, SIGKILL);
    int Ignored;
    Wait(Pid, Ignored);
  }
  ChildFailure Failure{};
  if (read(Pipe[0], &Failure, sizeof Failure) == (ssize_t)sizeof Failure) {
    Error = Failure.step == ChildFailure::kTraceMe
                ? PtraceRefused("the system refused to let kelsim trace the program", Failure.error)
                : std::string("exec: cannot run ") + Argv[0] + ": " + strerror(Failure.error);
    Ok = false;
  }
  close(Pipe[0]);
  return Ok;
}

} // namespace kelsim
