// SPDX-License-Identifier: MIT
// kelsim boot: the machine starts again (the firmware's rules are in
// emulator/firmware_boot.h); --profile names the boot devices it finds.
#include "emulator/firmware_boot.h"
#include "command_line.h"
#include "commands.h"
#include "machine_lock.h"
#include "profiles/profiles.h"

namespace kelsim {

namespace {

enum { kMachine = 1000, kProfile };

struct BootOptions {
  std::string machine;
  std::string profile;
};

int ReadBootOptions(const Command &C, int argc, char **argv, BootOptions &O) {
  ArgumentReader Args(argc, argv, {{"machine", true, kMachine}, {"profile", true, kProfile}});
  for (ArgumentReader::Kind K; (K = Args.Next()) != ArgumentReader::End;) {
    if (K == ArgumentReader::Help) return CommandHelp(C);
    if (K != ArgumentReader::Option) return RefuseArgument(C, Args.text());
    if (Args.id() == kMachine) O.machine = Args.value();
    if (Args.id() == kProfile) O.profile = Args.value();
  }
  return kGoOn;
}

} // namespace

int CmdBoot(const Command &Self, int argc, char **argv) {
  BootOptions O;
  if (int Status = ReadBootOptions(Self, argc, argv, O); Status != kGoOn) return Status;
  Machine Devices;
  std::string Error;
  if (!O.profile.empty() && !LoadProfile(O.profile, Devices, Error)) return KelsimError(Error);
  MachineLock Lock;
  if (!Lock.Open(O.machine, Error)) return KelsimError(Error);
  Machine &M = Lock.machine();
  BootMachine(M, O.profile.empty() ? nullptr : &Devices);
  if (!Lock.Save(Error)) return KelsimError(Error);
  return 0;
}

} // namespace kelsim
