// SPDX-License-Identifier: MIT
// Why the system may refuse to let kelsim trace a program, so that the user
// of kelsim exec knows what to look at: the kernel's ptrace scope, a seccomp
// filter, or a container without the capability.
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>

#include "exec_tracer.h"

namespace kelsim {

namespace {

constexpr char kScopePath[] = "/proc/sys/kernel/yama/ptrace_scope";
constexpr int kCapSysPtrace = 19;

std::string ReadAll(const char *Path) {
  std::ifstream In(Path);
  std::stringstream Text;
  Text << In.rdbuf();
  return Text.str();
}

// The value of a "Name:\tvalue" line of /proc/PID/status, or "".
std::string StatusField(const std::string &Status, const std::string &Name) {
  std::istringstream Lines(Status);
  for (std::string Line; std::getline(Lines, Line);) {
    if (Line.compare(0, Name.size() + 1, Name + ":") != 0) continue;
    size_t Start = Line.find_first_not_of(" \t", Name.size() + 1);
    return Start == std::string::npos ? "" : Line.substr(Start);
  }
  return "";
}

bool HasCapSysPtrace(const std::string &Status) {
  std::string Effective = StatusField(Status, "CapEff");
  return !Effective.empty() && (strtoull(Effective.c_str(), nullptr, 16) >> kCapSysPtrace & 1) != 0;
}

} // namespace

std::string PtraceRefusalHint(const std::string &Scope, const std::string &Status) {
  std::string Causes;
  auto Add = [&Causes](const std::string &Cause) { Causes += (Causes.empty() ? "" : "; ") + Cause; };
  int Level = Scope.empty() ? -1 : atoi(Scope.c_str());
  std::string Setting = std::string("the ptrace scope (") + kScopePath + ") is " + std::to_string(Level);
  if (Level >= 3) Add(Setting + ", which forbids ptrace until the next boot");
  if (Level == 2 && !HasCapSysPtrace(Status))
    Add(Setting + ", which allows ptrace only with CAP_SYS_PTRACE: run kelsim as root or set it to 1");
  if (StatusField(Status, "Seccomp") == "2")
    Add("kelsim runs under a seccomp filter, which may refuse ptrace: allow ptrace in it (in a container, its "
        "seccomp profile) or run kelsim outside it");
  if (!Causes.empty()) return Causes;
  return std::string("check the ptrace scope (") + kScopePath +
         ": 0 or 1 allow it), any seccomp filter kelsim runs under, and that a container it runs in has "
         "CAP_SYS_PTRACE";
}

std::string PtraceRefused(const std::string &What, int Errno) {
  std::string Reason = Errno != 0 ? std::string(" (ptrace: ") + strerror(Errno) + ")" : "";
  return "exec: " + What + Reason + "; " + PtraceRefusalHint(ReadAll(kScopePath), ReadAll("/proc/self/status"));
}

} // namespace kelsim
