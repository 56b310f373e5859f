// kelsim new: a machine file from a built-in profile or a profile file.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "command_line.h"
#include "commands.h"
#include "machine_save.h"
#include "profiles.h"

namespace kelsim {

namespace {

enum { kProfile = 1000, kForce };

struct NewOptions {
  std::string profile = kDefaultProfile;
  bool force = false;
  bool haveMachine = false;
  std::string machine;
};

int AddMachine(const Command &C, const std::string &Arg, NewOptions &O) {
  if (O.haveMachine) return KelsimError(Misuse(C, "more than one MACHINE ('" + O.machine + "' and '" + Arg + "')"));
  O.machine = Arg;
  O.haveMachine = true;
  return kGoOn;
}

int ReadNewOptions(const Command &C, int argc, char **argv, NewOptions &O) {
  ArgumentReader Args(argc, argv, {{"profile", true, kProfile}, {"force", false, kForce}});
  for (bool More = true; More;) {
    switch (Args.Next()) {
    case ArgumentReader::Help:
      return CommandHelp(C);
    case ArgumentReader::Option:
      if (Args.id() == kProfile) O.profile = Args.value();
      if (Args.id() == kForce) O.force = true;
      break;
    case ArgumentReader::Operand:
      if (int Status = AddMachine(C, Args.value(), O); Status != kGoOn) return Status;
      break;
    case ArgumentReader::Separator:
      for (int I = 0; I < Args.restCount(); I++)
        if (int Status = AddMachine(C, Args.rest()[I], O); Status != kGoOn) return Status;
      More = false;
      break;
    case ArgumentReader::Bad:
      return RefuseArgument(C, Args.text());
    case ArgumentReader::End:
      More = false;
      break;
    }
  }
  if (!O.haveMachine || O.machine.empty()) return KelsimError(Misuse(C, "no MACHINE file given"));
  return kGoOn;
}

// A link whose target is missing counts as existing: saving through it would
// create a file where the user may not expect one.
int RefuseExisting(const NewOptions &O) {
  struct stat St;
  if (O.force || lstat(O.machine.c_str(), &St) != 0) return kGoOn;
  if (S_ISLNK(St.st_mode) && access(O.machine.c_str(), F_OK) != 0) {
    std::string Target, Error;
    if (!ResolveMachineLinks(O.machine, Target, Error)) return KelsimError(Error);
    return KelsimError(O.machine + ": is a symbolic link to " + Target +
                       ", which does not exist; add --force to create it");
  }
  return KelsimError(O.machine + ": already exists; add --force to replace it");
}

} // namespace

int CmdNew(const Command &Self, int argc, char **argv) {
  NewOptions O;
  if (int Status = ReadNewOptions(Self, argc, argv, O); Status != kGoOn) return Status;
  if (int Status = RefuseExisting(O); Status != kGoOn) return Status;
  Machine M;
  std::string Error;
  if (!LoadProfile(O.profile, M, Error)) return KelsimError(Error);
  // A run on the machine being replaced finishes before the new file lands.
  int Held = open(O.machine.c_str(), O.force ? O_RDONLY | O_CLOEXEC : O_PATH | O_CLOEXEC);
  if (Held >= 0 && O.force) flock(Held, LOCK_EX);
  bool Saved = SaveMachineFile(O.machine, M, Error);
  if (Held >= 0) close(Held);
  return Saved ? 0 : KelsimError(Error);
}

} // namespace kelsim
