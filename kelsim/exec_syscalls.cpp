// SPDX-License-Identifier: MIT
// The program's system calls that reach the machine: the opens of the
// system paths, the mappings of physical memory, and the I/O permission.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <linux/audit.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>

#include "exec_tracer.h"

namespace kelsim {

namespace {

constexpr uint64_t kRedZone = 128;

bool GetRegs(Tracee &T, user_regs_struct &R) { return ptrace(PTRACE_GETREGS, T.pid, nullptr, &R) == 0; }
bool SetRegs(Tracee &T, user_regs_struct &R) { return ptrace(PTRACE_SETREGS, T.pid, nullptr, &R) == 0; }

bool DeliverAnswer(Tracee &T, std::string &Error) {
  if (!T.answerPending) return true;
  T.answerPending = false;
  user_regs_struct R;
  if (!GetRegs(T, R)) return Failed("read the registers", Error);
  R.rax = (unsigned long long)T.answer;
  return SetRegs(T, R) || Failed("set the registers", Error);
}

// A copy of Length bytes placed below the program's stack pointer, past the
// red zone, which nothing uses while the call runs.
bool PlaceBelowStack(Tracee &T, const user_regs_struct &R, const void *Data, size_t Length, const std::string &What,
                     uint64_t &Address, std::string &Error) {
  // Copies for one call lie one below the other.
  Address = (R.rsp - kRedZone - T.placed - Length) & ~(uint64_t)15;
  T.placed = R.rsp - kRedZone - Address;
  if (WriteTracee(T, Address, Data, Length)) return true;
  Error = "exec: cannot place " + What + " in the traced program's stack: " + strerror(errno);
  return false;
}

unsigned long long &ArgRegister(user_regs_struct &R, int Arg) {
  switch (Arg) {
  case 0: return R.rdi;
  case 1: return R.rsi;
  case 2: return R.rdx;
  case 3: return R.r10;
  case 4: return R.r8;
  default: return R.r9;
  }
}

bool OnMmap(Tracee &T, uint64_t Length, uint64_t Flags, uint64_t Fd, uint64_t Offset, std::string &Error) {
  struct stat File;
  if ((Flags & MAP_ANONYMOUS) != 0 || !StatTraceeFd(T, (long long)(int)Fd, File)) return true;
  // efivarfs's files cannot be mapped.
  if (IsEfivarFile(T, (long long)(int)Fd)) return Answer(T, -ENODEV, Error);
  int Refused = T.session.MapFile(File, Offset, Length);
  return Refused == 0 || Answer(T, -Refused, Error);
}

// The tool pauses between two attempts at a run lock another run holds. The
// attempt is told by its flags and its file, and its result by the exit stop.
void OnFlock(Tracee &T, uint64_t Fd, uint64_t Operation) {
  struct stat File;
  T.lockAttempt = (Operation & LOCK_NB) != 0 && StatTraceeFd(T, (long long)(int)Fd, File) && T.session.IsRunLock(File);
}

// The pause after a failed attempt lasts as long as the session says: its
// request is pointed at a copy with that length.
bool OnSleep(Tracee &T, int RequestArg, uint64_t RequestAddress, std::string &Error) {
  if (!T.lockBusy) return true;
  T.lockBusy = false;
  struct timespec Asked;
  if (!ReadTracee(T, RequestAddress, &Asked, sizeof Asked) || Asked.tv_sec < 0 || Asked.tv_nsec < 0) return true;
  uint64_t Nanoseconds = (uint64_t)Asked.tv_sec * 1000000000 + (uint64_t)Asked.tv_nsec;
  uint64_t Shortened = T.session.LockPauseNanoseconds(Nanoseconds);
  if (Shortened == Nanoseconds) return true;
  struct timespec Pause = {(time_t)(Shortened / 1000000000), (long)(Shortened % 1000000000)};
  user_regs_struct R;
  uint64_t Address = 0;
  if (!GetRegs(T, R)) return Failed("read the registers", Error);
  if (!PlaceBelowStack(T, R, &Pause, sizeof Pause, "the pause", Address, Error)) return false;
  (RequestArg == 0 ? R.rdi : R.rdx) = Address;
  return SetRegs(T, R) || Failed("set the registers", Error);
}

bool OnIoperm(Tracee &T, uint64_t From, uint64_t Num, uint64_t TurnOn, std::string &Error) {
  return Answer(T, -T.session.SetPortPermission(From, Num, TurnOn != 0), Error);
}

bool OnEntry(Tracee &T, const __ptrace_syscall_info &Info, std::string &Error) {
  const auto &A = Info.entry.args;
  switch (Info.entry.nr) {
  case SYS_mmap: return OnMmap(T, A[1], A[3], A[4], A[5], Error);
  case SYS_ioperm: return OnIoperm(T, A[0], A[1], A[2], Error);
  case SYS_flock: OnFlock(T, A[0], A[1]); return true;
  case SYS_nanosleep: return OnSleep(T, 0, A[0], Error);
  case SYS_clock_nanosleep: return (A[1] & TIMER_ABSTIME) != 0 || OnSleep(T, 2, A[2], Error);
  // All ports at once is never granted: it would reach the real ones.
  case SYS_iopl: return Answer(T, -EPERM, Error);
  default: return true;
  }
}

} // namespace

bool Failed(const char *What, std::string &Error) {
  // The program may have been killed under us; waitpid will tell.
  if (errno == ESRCH) return true;
  Error = std::string("exec: cannot ") + What + " of the traced program: " + strerror(errno);
  return false;
}

// The call is not made: a harmless one runs instead and its result is
// replaced at the exit stop.
bool Answer(Tracee &T, long long Result, std::string &Error) {
  user_regs_struct R;
  if (!GetRegs(T, R)) return Failed("read the registers", Error);
  R.orig_rax = SYS_getpid;
  if (!SetRegs(T, R)) return Failed("set the registers", Error);
  T.answerPending = true;
  T.answer = Result;
  return true;
}

bool AnswerAfter(Tracee &T, long Number, uint64_t A0, uint64_t A1, uint64_t A2, long long Result, std::string &Error) {
  user_regs_struct R;
  if (!GetRegs(T, R)) return Failed("read the registers", Error);
  R.orig_rax = (unsigned long long)Number;
  R.rdi = A0;
  R.rsi = A1;
  R.rdx = A2;
  if (!SetRegs(T, R)) return Failed("set the registers", Error);
  T.answerPending = true;
  T.answer = Result;
  return true;
}

bool PointArgAtBytes(Tracee &T, int Arg, const void *Data, size_t Length, std::string &Error) {
  user_regs_struct R;
  if (!GetRegs(T, R)) return Failed("read the registers", Error);
  uint64_t Address = 0;
  if (!PlaceBelowStack(T, R, Data, Length, "an argument", Address, Error)) return false;
  ArgRegister(R, Arg) = Address;
  return SetRegs(T, R) || Failed("set the registers", Error);
}

bool PointArgAt(Tracee &T, int Arg, const std::string &Path, std::string &Error) {
  return PointArgAtBytes(T, Arg, Path.c_str(), Path.size() + 1, Error);
}

bool ClearArgBits(Tracee &T, int Arg, uint64_t Bits, std::string &Error) {
  user_regs_struct R;
  if (!GetRegs(T, R)) return Failed("read the registers", Error);
  ArgRegister(R, Arg) &= ~(unsigned long long)Bits;
  return SetRegs(T, R) || Failed("set the registers", Error);
}

// The call is not made, and the program ends as by SIGKILL, which it cannot
// catch.
bool EndProgram(Tracee &T, const std::string &Why, std::string &Error) {
  user_regs_struct R;
  if (!GetRegs(T, R)) return Failed("read the registers", Error);
  R.orig_rax = (unsigned long long)-1;
  if (!SetRegs(T, R)) return Failed("set the registers", Error);
  fprintf(stderr, "kelsim: exec: process %d %s; it was ended\n", (int)T.pid, Why.c_str());
  if (kill(T.pid, SIGKILL) == 0 || errno == ESRCH) return true;
  Error = std::string("exec: cannot end the traced program: ") + strerror(errno);
  return false;
}

bool OnSyscallStop(Tracee &T, std::string &Error) {
  __ptrace_syscall_info Info;
  memset(&Info, 0, sizeof Info);
  if (ptrace(PTRACE_GET_SYSCALL_INFO, T.pid, sizeof Info, &Info) <= 0) return Failed("read the system call", Error);
  if (Info.op == PTRACE_SYSCALL_INFO_EXIT) {
    if (T.lockAttempt) T.lockBusy = Info.exit.rval == -EWOULDBLOCK;
    T.lockAttempt = false;
    if (T.answerPending) return DeliverAnswer(T, Error);
    return OnPathCallExit(T, Info.exit.rval, Error);
  }
  T.placed = 0;
  // Before the program's image is in place nothing is emulated.
  if (Info.op != PTRACE_SYSCALL_INFO_ENTRY || T.memFd < 0) return true;
  Session::SyscallAbi Abi = Info.arch != AUDIT_ARCH_X86_64             ? Session::SyscallAbi::I386
                            : (Info.entry.nr & __X32_SYSCALL_BIT) != 0 ? Session::SyscallAbi::X32
                                                                       : Session::SyscallAbi::Native;
  std::string Refused = T.session.RefusedSyscall(Abi, Info.entry.nr);
  if (!Refused.empty()) return EndProgram(T, Refused, Error);
  bool Handled = false;
  if (!OnPathCall(T, Info, Handled, Error)) return false;
  return Handled || OnEntry(T, Info, Error);
}

} // namespace kelsim
