// SPDX-License-Identifier: MIT
// One command's arguments, read in order with getopt_long: its options
// (--name VALUE or --name=VALUE, never abbreviated, so that an option added
// later cannot change what an old command line means), its operands, and
// "--", after which everything belongs to the command.
#ifndef KELSIM_COMMAND_LINE_H
#define KELSIM_COMMAND_LINE_H

#include <getopt.h>

#include <initializer_list>
#include <vector>

namespace kelsim {

struct LongOption {
  const char *name;
  bool takesValue;
  int id; // what id() answers for it: any number but 1 and '?', which getopt keeps
};

class ArgumentReader {
public:
  // Help is --help, which every command has.
  enum Kind { Option, Help, Operand, Separator, Bad, End };

  // Argv[0] is the command word.
  ArgumentReader(int Argc, char **Argv, std::initializer_list<LongOption> Options);

  // The next argument. After Separator, Bad or End it keeps answering End.
  Kind Next();
  // Option: its val.
  int id() const { return id_; }
  // Option: its value, or null; Operand: the operand.
  const char *value() const { return value_; }
  // Bad: the argument as written, for the message.
  const char *text() const { return text_; }
  // After Separator: what followed "--".
  int restCount() const { return argc_ - rest_; }
  char **rest() const { return argv_ + rest_; }

private:
  int argc_;
  char **argv_;
  std::vector<struct option> options_;
  bool done_ = false;
  int id_ = 0;
  const char *value_ = nullptr;
  const char *text_ = "";
  int rest_;
};

} // namespace kelsim

#endif
