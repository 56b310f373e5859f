// kelsim new: a machine file from a built-in profile or a profile file.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include "kelsim.h"
#include "machine_save.h"
#include "profiles.h"

namespace kelsim {

namespace {

const char kUsage[] = "usage: kelsim new [--profile NAME|FILE] [--force] MACHINE";

struct NewOptions {
  std::string profile = kDefaultProfile;
  bool force = false;
  std::string machine;
};

bool ParseNewOptions(int argc, char **argv, NewOptions &O, std::string &Error) {
  bool HaveMachine = false;
  for (int I = 0; I < argc; I++) {
    std::string Arg = argv[I];
    if (Arg == "--profile" && I + 1 < argc) {
      O.profile = argv[++I];
    } else if (Arg.compare(0, 10, "--profile=") == 0) {
      O.profile = Arg.substr(10);
    } else if (Arg == "--force") {
      O.force = true;
    } else if (Arg.size() > 1 && Arg[0] == '-') {
      Error = "new: unknown or incomplete option '" + Arg + "'; " + kUsage;
      return false;
    } else if (HaveMachine) {
      Error = "new: more than one MACHINE ('" + O.machine + "' and '" + Arg + "'); " + kUsage;
      return false;
    } else {
      O.machine = Arg;
      HaveMachine = true;
    }
  }
  if (!HaveMachine || O.machine.empty()) {
    Error = std::string("new: no MACHINE file given; ") + kUsage;
    return false;
  }
  return true;
}

} // namespace

int CmdNew(int argc, char **argv) {
  NewOptions O;
  std::string Error;
  if (!ParseNewOptions(argc, argv, O, Error)) return KelsimError(Error);
  if (!O.force && access(O.machine.c_str(), F_OK) == 0)
    return KelsimError(O.machine + ": already exists; add --force to replace it");
  Machine M;
  if (!LoadProfile(O.profile, M, Error)) return KelsimError(Error);
  // A run on the machine being replaced finishes before the new file lands.
  int Held = open(O.machine.c_str(), O.force ? O_RDONLY | O_CLOEXEC : O_PATH | O_CLOEXEC);
  if (Held >= 0 && O.force) flock(Held, LOCK_EX);
  bool Saved = SaveMachineFile(O.machine, M, Error);
  if (Held >= 0) close(Held);
  return Saved ? 0 : KelsimError(Error);
}

} // namespace kelsim
