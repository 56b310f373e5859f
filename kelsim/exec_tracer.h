// SPDX-License-Identifier: MIT
// kelsim exec: an unmodified program under ptrace, whose platform calls
// reach the emulated machine. Every process and thread it starts is traced
// as well, so that none of them reaches the real machine. One file each:
// starting (exec_tracer.cpp), following (exec_follow.cpp), the program's
// memory (exec_memory.cpp), its system calls (exec_syscalls.cpp), its `out`
// instructions (exec_out.cpp) and a refused ptrace (exec_refusal.cpp); the
// paths it names, resolved as the kernel resolves them (exec_paths.cpp), and
// the calls on the firmware's files (exec_files.cpp).
#ifndef KELSIM_EXEC_TRACER_H
#define KELSIM_EXEC_TRACER_H

#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/user.h>
#include <sys/ptrace.h>

#include <string>
#include <vector>

#include "emulator/firmware_files.h"
#include "emulator/session.h"

namespace kelsim {

// Runs Argv[0] with Argv (null-terminated) against S until it ends. Status
// is its exit status, or 128 + the signal that ended it. False with Error set
// when the program could not be run or traced; it is then killed.
// Files serves the machine's firmware files to it.
bool TraceProgram(Session &S, FirmwareFiles &Files, const std::vector<char *> &Argv, int &Status, std::string &Error);

// exec_refusal.cpp: "exec: WHAT (ptrace: ERRNO); " and why the system may
// have refused ptrace, and what to check. Errno 0 leaves out the parenthesis.
std::string PtraceRefused(const std::string &What, int Errno);
// That reason, from the texts of /proc/sys/kernel/yama/ptrace_scope ("" when
// there is none) and of kelsim's /proc/self/status.
std::string PtraceRefusalHint(const std::string &Scope, const std::string &Status);

// The traced program, as the handlers below see it.
struct Tracee {
  Tracee(pid_t Pid, Session &S, FirmwareFiles &F) : pid(Pid), session(S), files(F) {}
  pid_t pid;
  Session &session;
  FirmwareFiles &files;
  int memFd = -1;             // /proc/PID/mem of the program's current image
  bool started = true;        // false until the first stop of one the program started
  bool answerPending = false; // the syscall in progress is answered by us
  long long answer = 0;       // its result: a value or -errno
  bool lockAttempt = false;   // the syscall in progress tries the run lock without waiting
  bool lockBusy = false;      // it found the lock held: the next pause is the wait for it
  uint32_t process = 0;       // its number in the trace, from its first request
  // What the exit stop corrects in the result of a call on a served path.
  enum class Fixup { None, StatOwner, StatxOwner, StatfsMagic, Cwd } fixup = Fixup::None;
  uint64_t fixupAddress = 0;
  uint32_t fixupMagic = 0;
  uint64_t placed = 0; // bytes below the red zone that copies for this call take
};

// Follows the started program Main and everything it starts until all have
// ended; Status is Main's. False with Error set, every tracee killed, when
// the tracer cannot go on.
bool FollowProgram(Session &S, FirmwareFiles &Files, pid_t Main, int &Status, std::string &Error);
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

// exec_syscalls.cpp, for the handlers of exec_files.cpp: the call is not
// made and answers Result (a value or -errno); argument Arg (0 to 5) of the
// call is pointed at a copy of Path; the program is ended with a line that
// says Why; a failed ptrace request, unless the program is gone.
bool Answer(Tracee &T, long long Result, std::string &Error);
// The same, with the call Number made instead with arguments A0 to A2.
bool AnswerAfter(Tracee &T, long Number, uint64_t A0, uint64_t A1, uint64_t A2, long long Result, std::string &Error);
bool PointArgAt(Tracee &T, int Arg, const std::string &Path, std::string &Error);
bool PointArgAtBytes(Tracee &T, int Arg, const void *Data, size_t Length, std::string &Error);
bool EndProgram(Tracee &T, const std::string &Why, std::string &Error);
bool Failed(const char *What, std::string &Error);
// Clears Bits in argument Arg of the call.
bool ClearArgBits(Tracee &T, int Arg, uint64_t Bits, std::string &Error);

// exec_paths.cpp: a path the program names, resolved as the kernel would,
// from its root, its working directory or DirFd (AT_FDCWD for none),
// through "..", links (the last one only when FollowLast) and /proc/self.
struct ResolvedPath {
  enum Kind {
    Unknown, // the kernel will answer, and nothing of the firmware's is on the way
    Host,    // a path of the host that is none of the firmware's
    Served,  // a path the machine serves, or the last name missing in one
    Failed,  // the call fails with error, as on a system without the path
    Refused, // the path reaches the host's firmware by a way kelsim cannot serve
  } kind = Unknown;
  std::string why;              // Refused: what the program did, for the line that ends it
  std::string path;             // Host and Served: the whole path, resolved
  FirmwareFiles::Entry entry;   // Served
  bool parentServed = false;    // Served and missing: its directory is served
  int error = 0;                // Failed
  bool characterDevice = false; // Host: a character device, whose number is
  dev_t device = 0;
};
ResolvedPath ResolveTraceePath(Tracee &T, long long DirFd, const std::string &Path, bool FollowLast);
// The path the program's descriptor Fd was opened at, resolved as above;
// Unknown when it has none.
ResolvedPath ResolveTraceeFd(Tracee &T, long long Fd);

// exec_files.cpp: a call that names a path, or (through OnDescriptorCall) a
// descriptor of a served file; true when handled (answered, redirected or
// let go), false with Error set when the tracer cannot go on.
bool OnPathCall(Tracee &T, const __ptrace_syscall_info &Info, bool &Handled, std::string &Error);
bool OnPathCallExit(Tracee &T, long long Result, std::string &Error);
// exec_descriptors.cpp: a call on a descriptor of a served file; the
// corrections of the exit stop; whether the program's descriptor Fd is a
// file of the efivars directory.
bool OnDescriptorCall(Tracee &T, const __ptrace_syscall_info &Info, bool &Handled, std::string &Error);
bool IsEfivarFile(Tracee &T, long long Fd);
// A number of the "Key" line of /proc/PID/status: its Field-th (from 0), in Base.
unsigned long long TraceeStatusNumber(pid_t Pid, const char *Key, int Field, int Base);

// A SIGSEGV stop. True when it was an `out` the program had permission for:
// the SMI has been raised and the instruction stepped over, so the signal is
// not delivered.
bool ServeOutInstruction(Tracee &T);

} // namespace kelsim

#endif
