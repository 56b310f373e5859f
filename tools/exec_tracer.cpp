// Starting the program under ptrace and following it to its end.
#include "exec_tracer.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kelsim {

namespace {

#if defined(__SANITIZE_ADDRESS__)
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

// The child stops so that the tracer can set its options before the
// program starts; a failure is reported through ErrorFd as an errno.
[[noreturn]] void RunChild(const std::vector<char *> &Argv, int ErrorFd) {
  // Nothing of kelsim's own (machine lock, memory file, trace) reaches the
  // program; ErrorFd is close-on-exec already.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  LeaveLeakCheckOff();
  if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 && raise(SIGSTOP) == 0) execvp(Argv[0], Argv.data());
  int Err = errno;
  ssize_t Ignored = write(ErrorFd, &Err, sizeof Err);
  (void)Ignored;
  _exit(127);
}

bool Wait(pid_t Pid, int &WaitStatus) {
  for (;;) {
    if (waitpid(Pid, &WaitStatus, 0) == Pid) return true;
    if (errno != EINTR) return false;
  }
}

bool IsGroupStop(pid_t Pid, int Signal) {
  if (Signal != SIGSTOP && Signal != SIGTSTP && Signal != SIGTTIN && Signal != SIGTTOU) return false;
  siginfo_t Info;
  return ptrace(PTRACE_GETSIGINFO, Pid, nullptr, &Info) != 0 && errno == EINVAL;
}

bool OnExec(Tracee &T, std::string &Error) {
  if (T.memFd >= 0) close(T.memFd);
  T.answerPending = false;
  std::string Path = "/proc/" + std::to_string(T.pid) + "/mem";
  T.memFd = open(Path.c_str(), O_RDWR | O_CLOEXEC);
  if (T.memFd < 0) Error = "exec: cannot open " + Path + ": " + strerror(errno);
  return T.memFd >= 0;
}

// Until the program ends: Status as a shell reports it.
bool Follow(Tracee &T, int &Status, std::string &Error) {
  int Deliver = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, T.pid, nullptr, (void *)(long)Deliver) != 0 && errno != ESRCH) {
      Error = std::string("exec: cannot resume the traced program: ") + strerror(errno);
      return false;
    }
    int W = 0;
    if (!Wait(T.pid, W)) {
      Error = std::string("exec: cannot wait for the traced program: ") + strerror(errno);
      return false;
    }
    if (WIFEXITED(W) || WIFSIGNALED(W)) {
      Status = WIFEXITED(W) ? WEXITSTATUS(W) : 128 + WTERMSIG(W);
      return true;
    }
    int Signal = WSTOPSIG(W);
    Deliver = 0;
    if (Signal == (SIGTRAP | 0x80)) {
      if (!OnSyscallStop(T, Error)) return false;
    } else if (W >> 16 == PTRACE_EVENT_EXEC) {
      if (!OnExec(T, Error)) return false;
    } else if (Signal == SIGSEGV) {
      if (!ServeOutInstruction(T)) Deliver = SIGSEGV;
    } else if (!IsGroupStop(T.pid, Signal)) {
      Deliver = Signal;
    }
  }
}

// The first stop is the child's own SIGSTOP, before the program runs.
bool Attach(Tracee &T, std::string &Error) {
  int W = 0;
  if (!Wait(T.pid, W) || !WIFSTOPPED(W) || WSTOPSIG(W) != SIGSTOP) {
    Error = "exec: the program could not be started under ptrace";
    return false;
  }
  long Options = PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC;
  if (ptrace(PTRACE_SETOPTIONS, T.pid, nullptr, (void *)Options) != 0) {
    Error = std::string("exec: cannot trace the program: ") + strerror(errno);
    return false;
  }
  return true;
}

} // namespace

bool TraceProgram(Session &S, const std::vector<char *> &Argv, int &Status, std::string &Error) {
  struct stat Memory;
  if (stat(S.MemoryPath().c_str(), &Memory) != 0) {
    Error = "exec: " + S.MemoryPath() + ": " + strerror(errno);
    return false;
  }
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
  Tracee T(Pid, S);
  T.memoryDev = Memory.st_dev;
  T.memoryIno = Memory.st_ino;
  bool Ok = Attach(T, Error) && Follow(T, Status, Error);
  if (!Ok) {
    kill(Pid, SIGKILL);
    int Ignored;
    Wait(Pid, Ignored);
  }
  if (T.memFd >= 0) close(T.memFd);
  int ChildErrno = 0;
  if (read(Pipe[0], &ChildErrno, sizeof ChildErrno) == (ssize_t)sizeof ChildErrno) {
    Error = std::string("exec: cannot run ") + Argv[0] + ": " + strerror(ChildErrno);
    Ok = false;
  }
  close(Pipe[0]);
  return Ok;
}

} // namespace kelsim
