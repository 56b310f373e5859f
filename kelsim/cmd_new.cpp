// SPDX-License-Identifier: MIT
// kelsim new: a machine file from a built-in profile or a profile file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands.h"
#include "emulator/machine_save.h"
#include "operands.h"
#include "profiles/profiles.h"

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
  int Status = ReadOperands(
      C, argc, argv, {{"profile", true, kProfile}, {"force", false, kForce}},
      [&](int Id, const char *Value) {
        if (Id == kProfile) O.profile = Value;
        if (Id == kForce) O.force = true;
        return kGoOn;
      },
      [&](const char *Operand) { return AddMachine(C, Operand, O); });
  if (Status != kGoOn) return Status;
  if (!O.haveMachine || O.machine.empty()) return KelsimError(Misuse(C, "no MACHINE file given"));
  return kGoOn;
}

} // namespace

// A link whose target is missing counts as existing: saving through it would
// create a file where the user may not expect one.
int RefuseExistingMachine(const std::string &Path, bool Force) {
  struct stat St;
  if (Force || lstat(Path.c_str(), &St) != 0) return kGoOn;
  if (S_ISLNK(St.st_mode) && access(Path.c_str(), F_OK) != 0) {
    std::string Target, Error;
    if (!ResolveMachineLinks(Path, Target, Error)) return KelsimError(Error);
    return KelsimError(Path + ": is a symbolic link to " + Target +
                       ", which does not exist; add --force to create it");
  }
  return KelsimError(Path + ": already exists; add --force to replace it");
}

int SaveNewMachine(const std::string &Path, bool Force, const Machine &M) {
  // A run on the machine being replaced finishes before the new file lands.
  int Held = Force ? open(Path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (Held >= 0) flock(Held, LOCK_EX);
  std::string Error;
  bool Saved = SaveMachineFile(Path, M, Error);
  if (Held >= 0) close(Held);
  return Saved ? 0 : KelsimError(Error);
}

int CmdNew(const Command &Self, int argc, char **argv) {
  NewOptions O;
  if (int Status = ReadNewOptions(Self, argc, argv, O); Status != kGoOn) return Status;
  if (int Status = RefuseExistingMachine(O.machine, O.force); Status != kGoOn) return Status;
  Machine M;
  std::string Error;
  if (!LoadProfile(O.profile, M, Error)) return KelsimError(Error);
  return SaveNewMachine(O.machine, O.force, M);
}

} // namespace kelsim
