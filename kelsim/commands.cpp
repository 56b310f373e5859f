// SPDX-License-Identifier: MIT
// The table of kelsim's commands and the dispatch on it.
#include "commands.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

namespace kelsim {

const std::vector<Command> &Commands() {
  static const std::vector<Command> kCommands = {
      {{"new"},
       "kelsim new [--profile NAME|FILE] [--force] MACHINE",
       "Write the machine file MACHINE from a built-in profile or a profile file (a machine file). Built-in "
       "profiles: {profiles}. An existing MACHINE is replaced only with --force.",
       false,
       CmdNew},
      {{"run"},
       "kelsim run [--machine MACHINE] [--trace FILE] [--fail-alloc N] -- [KelCfg arguments...]",
       "Run KelCfg inside kelsim against MACHINE; the exit status is KelCfg's. --trace FILE appends one JSON line "
       "per SMI; --fail-alloc N makes the N-th buffer allocation of the tool fail.",
       true,
       CmdRun},
      {{"exec"},
       "kelsim exec [--machine MACHINE] [--trace FILE] -- PROGRAM [arguments...]",
       "Run an unmodified KelCfg binary, or any program of a provisioning script, under ptrace against MACHINE: "
       "it sees MACHINE's firmware (its variables as efivarfs, its SMBIOS tables in sysfs) and none of the host's. "
       "The exit status is the program's. --trace FILE appends one JSON line per SMI and per change through "
       "efivarfs.",
       true,
       CmdExec},
      {{"show"},
       "kelsim show [--machine MACHINE] [--json]",
       "Print the setup items, boot order, boot options, group orders, languages, password state and flash lock "
       "of MACHINE; with --json the object kelcfg-apply --show --json prints (see kelcfg-apply(8)).",
       true,
       CmdShow},
      {{"boot"},
       "kelsim boot [--machine MACHINE] [--profile NAME|FILE]",
       "Start MACHINE again: its firmware rebuilds a deleted BootOrder from the boot options, deleted group orders "
       "in their standard order, and a missing PlatformLang as the first offered code; it takes BootNext and names "
       "the option it starts in BootCurrent. --profile also finds again the boot options of that profile that the "
       "machine lacks (its boot devices).",
       true,
       CmdBoot},
      {{"import"},
       "kelsim import [--force] [--efivars PATH] [--smbios FILE] DUMP MACHINE",
       "Write the machine file MACHINE, a server's twin, from DUMP, the output of KelCfg -dump saved on that server "
       "('-' reads it from standard input). Each default is the value the dump shows, since a dump does not show "
       "defaults. --efivars takes the server's UEFI variables from a copy of /sys/firmware/efi/efivars (a directory "
       "copied with cp -r, or a tar archive of it), --smbios its SMBIOS structures from the output of dmidecode "
       "--dump-bin. A line that cannot be read, a dump that KelCfg cannot have printed and a copy that is not what "
       "it should be are reported, and nothing is written; so is a dump line that the copy's variables disagree "
       "with, unless --force keeps the copy's. An existing MACHINE is replaced only with --force.",
       false,
       CmdImport},
      {{"try"},
       "kelsim try [--machine MACHINE] [--json] [--strict] -- [KelCfg arguments...]",
       "Run KelCfg on a copy of MACHINE, print its output and then what the run would have changed, and keep "
       "nothing: MACHINE stays as it was. The exit status is KelCfg's. --json prints the changes, the values KelCfg "
       "refused and the names it did not find as one JSON object, and KelCfg's output on standard error. --strict "
       "ends with 1 when KelCfg refused anything or did not find a name, and lists them.",
       true,
       CmdTry},
      {{"diff"},
       "kelsim diff [--json] MACHINE_A MACHINE_B",
       "Print what differs from MACHINE_A to MACHINE_B, in the change list of try. The exit status is 0 when "
       "nothing differs, 1 when something does.",
       false,
       CmdDiff},
      {{"help", "--help", "-h"}, "kelsim help", "Print this text.", false, CmdHelp},
      {{"--version"},
       "kelsim --version",
       "Print the version of kelsim and of the KelCfg it emulates a machine for.",
       false,
       CmdVersion},
  };
  return kCommands;
}

namespace {

const Command *FindCommand(const char *Word) {
  for (const Command &C : Commands()) {
    for (const char *Name : C.names)
      if (Name != nullptr && strcmp(Name, Word) == 0) return &C;
  }
  return nullptr;
}

} // namespace

int KelsimMain(int argc, char **argv) {
  // A bare kelsim is asking what it can do.
  const char *Word = argc < 2 ? "help" : argv[1];
  const Command *C = FindCommand(Word);
  if (C == nullptr) return KelsimError(std::string("unknown command '") + Word + "'; try 'kelsim help'");
  return C->run(*C, argc < 2 ? 0 : argc - 1, argv + 1);
}

int KelsimError(const std::string &Message) {
  fprintf(stderr, "kelsim: %s\n", Message.c_str());
  return kKelsimError;
}

std::string Misuse(const Command &C, const std::string &Problem) {
  return std::string(C.names[0]) + ": " + Problem + "; usage: " + C.usage;
}

int PrintOutput(const Command &C, const std::string &Text, int Status) {
  fwrite(Text.data(), 1, Text.size(), stdout);
  if (fflush(stdout) == 0 && !ferror(stdout)) return Status;
  return KelsimError(std::string(C.names[0]) + ": cannot write: " + strerror(errno));
}

int RefuseArgument(const Command &C, const char *Text, const char *What) {
  return KelsimError(Misuse(C, std::string("unknown or incomplete ") + What + " '" + Text + "'"));
}

} // namespace kelsim
