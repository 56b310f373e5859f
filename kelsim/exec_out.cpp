// SPDX-License-Identifier: MIT
// The `out` instruction: without real I/O permission it traps, and the
// emulated machine does what the port write would have done.
#include <signal.h>
#include <sys/ptrace.h>

#include "exec_tracer.h"

namespace kelsim {

namespace {

struct PortWrite {
  uint16_t port = 0;
  unsigned width = 1;  // bytes written
  unsigned length = 0; // bytes of the instruction
};

bool ReadByte(Tracee &T, uint64_t Address, uint8_t &Byte) { return ReadTracee(T, Address, &Byte, 1); }

// The forms of `out` from AL, AX or EAX to DX or to an immediate port; any
// other instruction (string forms and prefixes included) is not one of them.
bool DecodeOut(Tracee &T, const user_regs_struct &R, PortWrite &W) {
  uint64_t At = R.rip;
  uint8_t Op = 0;
  if (!ReadByte(T, At, Op)) return false;
  bool Operand16 = Op == 0x66;
  if (Operand16 && !ReadByte(T, ++At, Op)) return false;
  bool Wide = Op == 0xEF || Op == 0xE7;
  W.width = Wide ? (Operand16 ? 2 : 4) : 1;
  if (Op == 0xEE || Op == 0xEF) {
    W.port = (uint16_t)R.rdx;
    W.length = (unsigned)(At - R.rip) + 1;
    return true;
  }
  if (Op == 0xE6 || Op == 0xE7) {
    uint8_t Port = 0;
    if (!ReadByte(T, At + 1, Port)) return false;
    W.port = Port;
    W.length = (unsigned)(At - R.rip) + 2;
    return true;
  }
  return false;
}

} // namespace

bool ServeOutInstruction(Tracee &T) {
  // A port access without permission is a general protection fault, which
  // the kernel reports as SI_KERNEL; page faults and sent signals are not.
  siginfo_t Info;
  if (ptrace(PTRACE_GETSIGINFO, T.pid, nullptr, &Info) != 0 || Info.si_code != SI_KERNEL) return false;
  user_regs_struct R;
  if (ptrace(PTRACE_GETREGS, T.pid, nullptr, &R) != 0) return false;
  PortWrite W;
  if (!DecodeOut(T, R, W) || !T.session.PortPermitted(W.port, W.width)) return false;
  if (T.process == 0) T.process = T.session.NextProcessNumber();
  T.session.RaiseSmi(W.port, (uint32_t)R.rax, (uint32_t)R.rbx, T.process);
  R.rip += W.length;
  return ptrace(PTRACE_SETREGS, T.pid, nullptr, &R) == 0;
}

} // namespace kelsim
