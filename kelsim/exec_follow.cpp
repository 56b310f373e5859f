// SPDX-License-Identifier: MIT
// Following the program and everything it starts, stop by stop, until all
// of them have ended.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "exec_tracer.h"

namespace kelsim {

namespace {

struct Tracees {
  Session &session;
  FirmwareFiles &files;
  std::map<pid_t, Tracee> all;

  // A tracee whose first stop is still to come: it runs the image its
  // parent had, so it is emulated from its first instruction on. Null, with
  // errno kept, when its memory cannot be opened.
  Tracee *Adopt(pid_t Pid, std::string &Error) {
    auto [It, New] = all.try_emplace(Pid, Pid, session, files);
    Tracee &T = It->second;
    if (!New) return &T;
    T.started = false;
    if (OpenTraceeMemory(T, Error)) return &T;
    all.erase(It);
    return nullptr;
  }

  void Forget(pid_t Pid) {
    auto It = all.find(Pid);
    if (It == all.end()) return;
    if (It->second.memFd >= 0) close(It->second.memFd);
    all.erase(It);
  }

  void KillAll() {
    for (auto &[Pid, T] : all) kill(Pid, SIGKILL);
    while (!all.empty()) {
      int W;
      pid_t Pid = waitpid(-1, &W, __WALL);
      if (Pid < 0 && errno != EINTR) break;
      if (Pid > 0 && (WIFEXITED(W) || WIFSIGNALED(W))) Forget(Pid);
    }
  }
};

bool IsGroupStop(pid_t Pid, int Signal) {
  if (Signal != SIGSTOP && Signal != SIGTSTP && Signal != SIGTTIN && Signal != SIGTTOU) return false;
  siginfo_t Info;
  return ptrace(PTRACE_GETSIGINFO, Pid, nullptr, &Info) != 0 && errno == EINVAL;
}

// A thread other than the leader that called execve takes over the leader's
// id; the one it had is gone.
bool OnExec(Tracees &All, Tracee &T, std::string &Error) {
  unsigned long Former = 0;
  if (ptrace(PTRACE_GETEVENTMSG, T.pid, nullptr, &Former) == 0 && (pid_t)Former != T.pid) All.Forget((pid_t)Former);
  if (T.memFd >= 0) close(T.memFd);
  T.memFd = -1;
  T.answerPending = false;
  return OpenTraceeMemory(T, Error);
}

// The signal to deliver on resuming, or -1 when the tracer cannot go on.
int OnStop(Tracees &All, Tracee &T, int W, std::string &Error) {
  int Signal = WSTOPSIG(W);
  int Event = W >> 16;
  if (!T.started) {
    T.started = true;
    if (Signal == SIGSTOP) return 0;
  }
  if (Signal == (SIGTRAP | 0x80)) return OnSyscallStop(T, Error) ? 0 : -1;
  if (Event == PTRACE_EVENT_FORK || Event == PTRACE_EVENT_VFORK || Event == PTRACE_EVENT_CLONE) {
    unsigned long Child = 0;
    if (ptrace(PTRACE_GETEVENTMSG, T.pid, nullptr, &Child) != 0) return 0;
    if (All.Adopt((pid_t)Child, Error) != nullptr) return 0;
    // The child may have run, ended and been reaped before this event came.
    if (errno != ESRCH && errno != ENOENT) return -1;
    Error.clear();
    return 0;
  }
  if (Event == PTRACE_EVENT_EXEC) return OnExec(All, T, Error) ? 0 : -1;
  if (Event != 0) return 0;
  if (Signal == SIGSEGV) return ServeOutInstruction(T) ? 0 : SIGSEGV;
  if (IsGroupStop(T.pid, Signal)) return 0;
  return Signal;
}

bool Resume(pid_t Pid, int Signal, std::string &Error) {
  if (ptrace(PTRACE_SYSCALL, Pid, nullptr, (void *)(long)Signal) == 0 || errno == ESRCH) return true;
  Error = std::string("exec: cannot resume the traced program: ") + strerror(errno);
  return false;
}

bool FollowAll(Tracees &All, pid_t Main, int &Status, std::string &Error) {
  if (!Resume(Main, 0, Error)) return false;
  for (;;) {
    int W = 0;
    pid_t Pid = waitpid(-1, &W, __WALL);
    if (Pid < 0) {
      if (errno == EINTR) continue;
      if (errno == ECHILD) return true;
      Error = std::string("exec: cannot wait for the traced program: ") + strerror(errno);
      return false;
    }
    if (WIFEXITED(W) || WIFSIGNALED(W)) {
      if (Pid == Main) Status = WIFEXITED(W) ? WEXITSTATUS(W) : 128 + WTERMSIG(W);
      All.Forget(Pid);
      continue;
    }
    // A new tracee may stop before its parent's fork event is seen.
    Tracee *T = All.Adopt(Pid, Error);
    if (T == nullptr) return false;
    int Deliver = OnStop(All, *T, W, Error);
    if (Deliver < 0 || !Resume(Pid, Deliver, Error)) return false;
  }
}

} // namespace

bool OpenTraceeMemory(Tracee &T, std::string &Error) {
  std::string Path = "/proc/" + std::to_string(T.pid) + "/mem";
  T.memFd = open(Path.c_str(), O_RDWR | O_CLOEXEC);
  if (T.memFd < 0) Error = "exec: cannot open " + Path + ": " + strerror(errno);
  return T.memFd >= 0;
}

bool FollowProgram(Session &S, FirmwareFiles &Files, pid_t Main, int &Status, std::string &Error) {
  Tracees All{S, Files, {}};
  // The program's image is not in place before its execve: nothing of the
  // child kelsim forked is emulated.
  All.all.try_emplace(Main, Main, S, Files);
  bool Ok = FollowAll(All, Main, Status, Error);
  if (!Ok) All.KillAll();
  for (auto &[Pid, T] : All.all) close(T.memFd);
  return Ok;
}

} // namespace kelsim
