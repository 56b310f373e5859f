// SPDX-License-Identifier: MIT
// kelsim exec: an unmodified program under ptrace, whose platform calls
// reach the emulated machine. Every process and thread it starts is traced
// as well, so that none of them reaches the real machine. One file each:
// starting (exec_tracer.cpp), following (exec_follow.cpp), the program's
// memory (exec_memory.cpp), its system calls (exec_syscalls.cpp), its `out`
// instructions (exec_out.cpp) and a refused ptrace (exec_refusal.cpp).
#ifndef KELSIM_EXEC_TRACER_H
#define KELSIM_EXEC_TRACER_H

#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/user.h>

#include <string>
#include <vector>

#include "emulator/session.h"

namespace kelsim {

// Runs Argv[0] with Argv (null-terminated) against S until it ends. Status
// is its exit status, or 128 + the signal that ended it. False with Error set
// when the program could not be run or traced; it is then killed.
bool TraceProgram(Session &S, const std::vector<char *> &Argv, int &Status, std::string &Error);

// exec_refusal.cpp: "exec: WHAT (ptrace: ERRNO); " and why the system may
// have refused ptrace, and what to check. Errno 0 leaves out the parenthesis.
std::string PtraceRefused(const std::string &What, int Errno);
// That reason, from the texts of /proc/sys/kernel/yama/ptrace_scope ("" when
// there is none) and of kelsim's /proc/self/status.
std::string PtraceRefusalHint(const std::string &Scope, const std::string &Status);

// The traced program, as the handlers below see it.
struct Tracee {
  Tracee(pid_t Pid, Session &S) : pid(Pid), session(S) {}
  pid_t pid;
  Session &session;
  int memFd = -1;           // /proc/PID/mem of the program's current image
  bool started = true;      // false until the first stop of one the program started
  bool answerPending = false; // the syscall in progress is answered by us
  long long answer = 0;     // its result: a value or -errno
  bool lockAttempt = false; // the syscall in progress tries the run lock without waiting
  bool lockBusy = false;    // it found the lock held: the next pause is the wait for it
  uint32_t process = 0;     // its number in the trace, from its first request
};

// Follows the started program Main and everything it starts until all have
// ended; Status is Main's. False with Error set, every tracee killed, when
// the tracer cannot go on.
bool FollowProgram(Session &S, pid_t Main, int &Status, std::string &Error);
// Opens /proc/PID/mem of the tracee's current image.
bool OpenTraceeMemory(Tracee &T, std::string &Error);

// The program's memory through /proc/PID/mem; false when not accessible.
bool ReadTracee(Tracee &T, uint64_t Address, void *Buffer, size_t Length);
bool WriteTracee(Tracee &T, uint64_t Address, const void *Buffer, size_t Length);
// A NUL-terminated string of at most Max bytes; false when unreadable or
// longer.
bool ReadTraceeString(Tracee &T, uint64_t Address, size_t Max, std::string &Out);
// What the program's descriptor Fd refers to; false when it is none.
bool StatTraceeFd(Tracee &T, long long Fd, struct stat &Out);

// A syscall-entry or syscall-exit stop. False with Error set when the
// tracer cannot do what the emulated machine needs.
bool OnSyscallStop(Tracee &T, std::string &Error);

// A SIGSEGV stop. True when it was an `out` the program had permission for:
// the SMI has been raised and the instruction stepped over, so the signal is
// not delivered.
bool ServeOutInstruction(Tracee &T);

} // namespace kelsim

#endif
