// SPDX-License-Identifier: MIT
#include "workdir.h"

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

namespace kelapply {

const char kReadRequest[] = "read.cfg";
const char kReadAnswer[] = "current.cfg";
const char kWriteFile[] = "write.cfg";
const char kVerifyRequest[] = "verify.cfg";
const char kVerifyAnswer[] = "verified.cfg";

namespace {

// A file created in the directory but not listed here would survive RemoveAll and make its rmdir
// fail.
const char *const kNames[] = {kReadRequest, kReadAnswer, kWriteFile, kVerifyRequest, kVerifyAnswer};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];

// Laid out before any handler can run, so that the handler only unlinks.
char gPaths[kNameCount][PATH_MAX];
char gDir[PATH_MAX];
// Process-wide like the paths, so only one WorkDir can be live at a time.
volatile sig_atomic_t gArmed = 0;

void RemoveAll() {
  if (!gArmed) return;
  gArmed = 0;
  // Failures are ignored, since a run may end before every file exists.
  for (size_t I = 0; I < kNameCount; I++) unlink(gPaths[I]);
  rmdir(gDir);
}

void OnSignal(int Signal) {
  RemoveAll();
  // With the default action back, the raised signal ends the process once the handler returns, and
  // the parent sees the real cause.
  signal(Signal, SIG_DFL);
  raise(Signal);
}

} // namespace

bool WorkDir::Create(std::string &Error) {
  const char *Tmp = getenv("TMPDIR");
  std::string Template = std::string(Tmp != nullptr && Tmp[0] == '/' ? Tmp : "/tmp") + "/kelcfg-apply.XXXXXX";
  // The 32 spare bytes cover the longest suffix, "/verified.cfg" with its terminator, 14 bytes.
  if (Template.size() + 32 >= PATH_MAX) Template = "/tmp/kelcfg-apply.XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, terminated buffer.
  std::vector<char> Dir(Template.begin(), Template.end());
  Dir.push_back('\0');
  if (mkdtemp(Dir.data()) == nullptr) {
    Error = "cannot make a private directory in " + Template.substr(0, Template.rfind('/')) + ": " + strerror(errno);
    return false;
  }
  dir_ = Dir.data();
  // snprintf returns the uncut length, so a result of at least the buffer size means truncation.
  bool Fits = snprintf(gDir, sizeof gDir, "%s", dir_.c_str()) < (int)sizeof gDir;
  for (size_t I = 0; I < kNameCount; I++)
    Fits = Fits && snprintf(gPaths[I], sizeof gPaths[I], "%s/%s", gDir, kNames[I]) < (int)sizeof gPaths[I];
  if (!Fits) {
    rmdir(dir_.c_str());
    Error = "the private directory's path is too long: " + dir_;
    return false;
  }
  // Armed only once every path is complete, and before a handler can need them.
  gArmed = 1;
  struct sigaction Action;
  memset(&Action, 0, sizeof Action);
  Action.sa_handler = OnSignal;
  sigemptyset(&Action.sa_mask);
  for (int Signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) sigaction(Signal, &Action, nullptr);
  return true;
}

// Does nothing if Create failed, as gArmed is then still 0.
WorkDir::~WorkDir() { RemoveAll(); }

} // namespace kelapply
