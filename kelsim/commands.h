// SPDX-License-Identifier: MIT
// kelsim's command line: one table of its commands (commands.cpp), from
// which dispatch and help are made, and the commands, one file each
// (cmd_*.cpp).
#ifndef KELSIM_COMMANDS_H
#define KELSIM_COMMANDS_H

#include <string>
#include <vector>

#include "emulator/machine.h"

namespace kelsim {

constexpr int kKelsimError = 125;

struct Command {
  // The command word first, then other words for the same command.
  const char *names[3];
  const char *usage;
  // What help says of it, one paragraph; "{profiles}" stands for the list
  // of built-in profiles.
  const char *summary;
  // Without --machine it works on the default machine.
  bool defaultMachine;
  // Gets the arguments from the command word on and returns the exit status.
  int (*run)(const Command &Self, int argc, char **argv);
};

// Every command, in the order help lists them.
const std::vector<Command> &Commands();
// kelsim's main: argv[1] names the command.
int KelsimMain(int argc, char **argv);

// Prints "kelsim: MESSAGE" on standard error and returns 125.
int KelsimError(const std::string &Message);
// "COMMAND: PROBLEM; usage: USAGE", for KelsimError.
std::string Misuse(const Command &C, const std::string &Problem);
// "COMMAND: unknown or incomplete option 'TEXT'; usage: ..." on standard
// error; show says "argument", as it always has.
int RefuseArgument(const Command &C, const char *Text, const char *What = "option");
// Writes Text on standard output and answers Status, or 125 after saying
// that standard output could not be written.
int PrintOutput(const Command &C, const std::string &Text, int Status);
// What reading a command's arguments answers when the command goes on;
// anything else is the exit status, after its help or error was printed.
constexpr int kGoOn = -1;

int CmdNew(const Command &Self, int argc, char **argv);
int CmdImport(const Command &Self, int argc, char **argv);
int CmdTry(const Command &Self, int argc, char **argv);
int CmdDiff(const Command &Self, int argc, char **argv);
// cmd_new.cpp, for the commands that write a new machine file: an existing
// Path is refused unless Force; a run on the machine it replaces finishes
// first.
int RefuseExistingMachine(const std::string &Path, bool Force);
int SaveNewMachine(const std::string &Path, bool Force, const Machine &M);
int CmdRun(const Command &Self, int argc, char **argv);
int CmdExec(const Command &Self, int argc, char **argv);
int CmdShow(const Command &Self, int argc, char **argv);
int CmdBoot(const Command &Self, int argc, char **argv);
// cmd_help.cpp: the whole help, one command's help (COMMAND --help) and the
// version.
int CmdHelp(const Command &Self, int argc, char **argv);
int CommandHelp(const Command &C);
int CmdVersion(const Command &Self, int argc, char **argv);

} // namespace kelsim

#endif
