// SPDX-License-Identifier: MIT
#include "workdir.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bounded_file.h"

namespace kelapply {

const char kReadRequest[] = "read.cfg";
const char kReadAnswer[] = "current.cfg";
const char kWriteFile[] = "write.cfg";
const char kVerifyRequest[] = "verify.cfg";
const char kVerifyAnswer[] = "verified.cfg";

namespace {

const char *const kNames[] = {kReadRequest, kReadAnswer, kWriteFile, kVerifyRequest, kVerifyAnswer};
const int kSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE};

// What the handler needs, set before it is armed: descriptors and a name,
// so that it only calls unlinkat.
int gParent = -1, gDir = -1;
char gName[32];
// Process-wide like the paths, so only one WorkDir can be live at a time.
volatile sig_atomic_t gArmed = 0;

void RemoveAll() {
  if (!gArmed) return;
  gArmed = 0;
  for (const char *Name : kNames) unlinkat(gDir, Name, 0);
  unlinkat(gParent, gName, AT_REMOVEDIR);
}

void OnSignal(int Signal) {
  RemoveAll();
  // With the default action back, the raised signal ends the process once the handler returns, and
  // the parent sees the real cause.
  signal(Signal, SIG_DFL);
  raise(Signal);
}

// The signals that remove the directory are held off while it is made and
// armed, so that none can leave it behind.
class HeldSignals {
public:
  HeldSignals() {
    sigset_t Set;
    sigemptyset(&Set);
    for (int Signal : kSignals) sigaddset(&Set, Signal);
    sigprocmask(SIG_BLOCK, &Set, &old_);
  }
  ~HeldSignals() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

private:
  sigset_t old_;
};

// "kelcfg-apply.XXXXXX" with random letters, made with mkdirat: mkdtemp
// takes only a path.
bool MakeDirectory(int Parent, char (&Name)[32]) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int Try = 0; Try < 100; Try++) {
    unsigned char Random[6];
    if (getrandom(Random, sizeof Random, 0) != (ssize_t)sizeof Random) return false;
    char Suffix[7];
    for (size_t I = 0; I < sizeof Random; I++) Suffix[I] = kLetters[Random[I] % (sizeof kLetters - 1)];
    Suffix[6] = '\0';
    snprintf(Name, sizeof Name, "kelcfg-apply.%s", Suffix);
    if (mkdirat(Parent, Name, 0700) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

std::string TemporaryParent() {
  const char *Tmp = getenv("TMPDIR");
  return Tmp != nullptr && Tmp[0] == '/' ? Tmp : "/tmp";
}

} // namespace

bool WorkDir::Create(std::string &Error) {
  std::string Where = TemporaryParent();
  HeldSignals Held;
  int Parent = open(Where.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  char Name[32];
  if (Parent < 0 || !MakeDirectory(Parent, Name)) {
    Error = "cannot make a private directory in " + Where + ": " + strerror(errno);
    if (Parent >= 0) close(Parent);
    return false;
  }
  // Not close-on-exec: KelCfg reaches the files through it. The directory
  // it names must be the one just made: ours, and nobody else's to enter.
  int Dir = openat(Parent, Name, O_PATH | O_DIRECTORY | O_NOFOLLOW);
  struct stat St;
  if (Dir < 0 || fstat(Dir, &St) != 0 || St.st_uid != geteuid() || (St.st_mode & 077) != 0) {
    Error = "the private directory " + Where + "/" + Name + " was replaced before it could be opened";
    if (Dir >= 0) close(Dir);
    close(Parent);
    return false;
  }
  fd_ = Dir;
  gParent = Parent;
  gDir = Dir;
  memcpy(gName, Name, sizeof gName);
  gArmed = 1;
  struct sigaction Action;
  memset(&Action, 0, sizeof Action);
  Action.sa_handler = OnSignal;
  sigemptyset(&Action.sa_mask);
  for (int Signal : kSignals) sigaction(Signal, &Action, nullptr);
  return true;
}

std::string WorkDir::Path(const char *Name) const { return "/proc/self/fd/" + std::to_string(fd_) + "/" + Name; }

bool WorkDir::Write(const char *Name, const std::string &Text, std::string &Error) const {
  return WriteNewFileAt(fd_, Name, Text, Error);
}

bool WorkDir::Read(const char *Name, std::string &Text, std::string &Error) const {
  return ReadBoundedFileAt(fd_, Name, Text, Error);
}

WorkDir::~WorkDir() {
  HeldSignals Held;
  RemoveAll();
}

} // namespace kelapply
