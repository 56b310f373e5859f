// SPDX-License-Identifier: MIT
// What kelsim exec says when the system refuses to let it trace: the likely
// cause, read from the ptrace scope setting and kelsim's own status.
#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli_harness.h"
#include "kelsim/exec_tracer.h"

namespace {

using namespace kelcfg_test;

// Checks the explanation for a refused ptrace at two levels. The first test passes
// PtraceRefusalHint the texts of the scope setting and of a process status and compares its
// answer. The second forks a child that puts itself under a seccomp filter and starts the real
// kelsim, then reads the exit status, the message and the trace it left.
TEST(ExecRefusal, TheHintNamesWhatMayHaveRefused) {
  const std::string Scope = "the ptrace scope (/proc/sys/kernel/yama/ptrace_scope) is ";
  const std::string Seccomp = "kelsim runs under a seccomp filter, which may refuse ptrace: allow ptrace in it (in a "
                              "container, its seccomp profile) or run kelsim outside it";
  const std::string Unknown = "check the ptrace scope (/proc/sys/kernel/yama/ptrace_scope: 0 or 1 allow it), any "
                              "seccomp filter kelsim runs under, and that a container it runs in has CAP_SYS_PTRACE";
  const std::string WithCap = "Name:\tkelsim\nCapEff:\t000001ffffffffff\nSeccomp:\t0\n";
  const std::string WithoutCap = "Name:\tkelsim\nCapEff:\t0000000000000000\nSeccomp:\t0\n";
  // Scope 2 explains a refusal only without the capability, so with a full CapEff the hint falls
  // back to the general one. Scope 3 and a filter together are both named, joined by a semicolon.
  // The last case has only "Seccomp_filters", which must not be taken for the "Seccomp" line.
  const struct {
    const char *scope;
    std::string status;
    std::string hint;
  } kCases[] = {
      {"3\n", WithCap, Scope + "3, which forbids ptrace until the next boot"},
      {"2\n", WithoutCap,
       Scope + "2, which allows ptrace only with CAP_SYS_PTRACE: run kelsim as root or set it to 1"},
      {"2\n", WithCap, Unknown},
      {"1\n", "Name:\tkelsim\nSeccomp:\t2\nSeccomp_filters:\t1\n", Seccomp},
      {"3\n", "Seccomp:\t2\n", Scope + "3, which forbids ptrace until the next boot; " + Seccomp},
      {"", "", Unknown},
      {"0\n", "Seccomp_filters:\t2\n", Unknown},
  };
  for (const auto &C : kCases) EXPECT_EQ(kelsim::PtraceRefusalHint(C.scope, C.status), C.hint) << C.status;
}

// kelsim exec under a seccomp filter that answers ptrace with EPERM, as a
// restrictive container profile does.
TEST(ExecRefusal, RefusedPtraceIsExplainedInOneLine) {
  TestMachine M = TestMachine::FromProfile("minimal");
  std::string Err = M.File("err"), Trace = M.File("trace.jsonl");
  pid_t Pid = fork();
  ASSERT_GE(Pid, 0);
  if (Pid == 0) {
    // The architecture is tested first because call numbers differ between architectures; any
    // other one jumps 3 ahead to ALLOW. On x86-64 only ptrace falls through to EPERM, and every
    // other number skips 1 to ALLOW.
    struct sock_filter Filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_ptrace, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog Program = {(unsigned short)(sizeof Filter / sizeof Filter[0]), Filter};
    int Fd = open(Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A sanitizer's leak check would need ptrace itself.
    char Asan[] = "ASAN_OPTIONS=detect_leaks=0";
    char *Env[] = {Asan, nullptr};
    std::string Kelsim = kelcfg_test::KelsimPath();
    const char *Argv[] = {Kelsim.c_str(), "exec", "--machine", M.path().c_str(), "--trace",
                          Trace.c_str(),  "--",   "/bin/true", nullptr};
    // An unprivileged process may install a filter only after no_new_privs is set, so that call
    // comes first. The filter survives execve and so applies to kelsim.
    if (Fd >= 0 && dup2(Fd, 2) == 2 && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &Program) == 0)
      execve(Argv[0], (char **)Argv, Env);
    // Reached only if the set-up or execve failed; 99 cannot be mistaken for the 125 expected of
    // kelsim. _exit leaves without running the test program's exit handlers in the child.
    _exit(99);
  }
  int W = 0;
  ASSERT_EQ(waitpid(Pid, &W, 0), Pid);
  ASSERT_TRUE(WIFEXITED(W));
  EXPECT_EQ(WEXITSTATUS(W), 125);
  std::string Text = ReadFile(Err);
  const std::string Opening = "kelsim: exec: the system refused to let kelsim trace the program (ptrace: Operation "
                              "not permitted); ";
  EXPECT_EQ(Text.rfind(Opening, 0), 0u) << Text;
  EXPECT_NE(Text.find("kelsim runs under a seccomp filter, which may refuse ptrace"), std::string::npos) << Text;
  // The first newline is also the last character, so the message is exactly one line.
  EXPECT_EQ(Text.find('\n'), Text.size() - 1) << Text;
  // Nothing ran: no request reached the machine.
  EXPECT_EQ(ReadFile(Trace), "");
}

} // namespace
