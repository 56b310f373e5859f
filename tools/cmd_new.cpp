// kelsim new: a machine file from a built-in profile or a profile file.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include "command_line.h"
#include "commands.h"
#include "machine_save.h"
#include "profiles.h"

namespace kelsim {

namespace {

enum { kProfile = 1000, kForce, kHelp };

struct NewOptions {
  bool help = false;
  std::string profile = kDefaultProfile;
  bool force = false;
  bool haveMachine = false;
  std::string machine;
};

bool AddMachine(const Command &C, const std::string &Arg, NewOptions &O, std::string &Error) {
  if (O.haveMachine) {
    Error = Misuse(C, "more than one MACHINE ('" + O.machine + "' and '" + Arg + "')");
    return false;
  }
  O.machine = Arg;
  O.haveMachine = true;
  return true;
}

bool ParseNewOptions(const Command &C, int argc, char **argv, NewOptions &O, std::string &Error) {
  static const struct option kOptions[] = {{"profile", required_argument, nullptr, kProfile},
                                           {"force", no_argument, nullptr, kForce},
                                           {"help", no_argument, nullptr, kHelp},
                                           {nullptr, 0, nullptr, 0}};
  ArgumentReader Args(argc, argv, kOptions);
  for (bool More = true; More;) {
    switch (Args.Next()) {
    case ArgumentReader::Option:
      if (Args.id() == kHelp) {
        O.help = true;
        return true;
      }
      if (Args.id() == kProfile) O.profile = Args.value();
      if (Args.id() == kForce) O.force = true;
      break;
    case ArgumentReader::Operand:
      if (!AddMachine(C, Args.value(), O, Error)) return false;
      break;
    case ArgumentReader::Separator:
      for (int I = 0; I < Args.restCount(); I++)
        if (!AddMachine(C, Args.rest()[I], O, Error)) return false;
      More = false;
      break;
    case ArgumentReader::Bad:
      Error = Misuse(C, std::string("unknown or incomplete option '") + Args.text() + "'");
      return false;
    case ArgumentReader::End:
      More = false;
      break;
    }
  }
  if (!O.haveMachine || O.machine.empty()) {
    Error = Misuse(C, "no MACHINE file given");
    return false;
  }
  return true;
}

} // namespace

int CmdNew(const Command &Self, int argc, char **argv) {
  NewOptions O;
  std::string Error;
  if (!ParseNewOptions(Self, argc, argv, O, Error)) return KelsimError(Error);
  if (O.help) return CommandHelp(Self);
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
