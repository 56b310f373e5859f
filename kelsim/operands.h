// SPDX-License-Identifier: MIT
// The arguments of a command that takes options and operands, such as
// `kelsim new`: "--" only ends the options, and what follows it are
// operands too.
#ifndef KELSIM_OPERANDS_H
#define KELSIM_OPERANDS_H

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"

namespace kelsim {

// Each option goes to OnOption with its id and value, each operand to
// OnOperand; both answer kGoOn, or the exit status that ends the command
// after they printed why. Answers kGoOn or that status (after --help, the
// help's).
int ReadOperands(const Command &C, int argc, char **argv, std::initializer_list<LongOption> Options,
                 const std::function<int(int Id, const char *Value)> &OnOption,
                 const std::function<int(const char *Operand)> &OnOperand);

// A command of one on/off option, --Flag, and two file operands, neither
// empty; Missing says what it takes when they are not given.
int ReadTwoFiles(const Command &C, int argc, char **argv, const char *Flag, bool &FlagSet, const char *Missing,
                 std::vector<std::string> &Files);

} // namespace kelsim

#endif
