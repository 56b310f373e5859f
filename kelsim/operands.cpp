// SPDX-License-Identifier: MIT
#include "operands.h"

namespace kelsim {

// Reads a command's arguments in one loop and hands options and operands to callbacks, stopping at
// the first status other than kGoOn. Operands after "--" go to the same callback, so a command's
// checks hold on both sides of it. ReadTwoFiles runs this loop with callbacks that set a flag and
// collect the files.
int ReadOperands(const Command &C, int argc, char **argv, std::initializer_list<LongOption> Options,
                 const std::function<int(int Id, const char *Value)> &OnOption,
                 const std::function<int(const char *Operand)> &OnOperand) {
  ArgumentReader Args(argc, argv, Options);
  for (;;) {
    int Status = kGoOn;
    switch (Args.Next()) {
    case ArgumentReader::Help: return CommandHelp(C);
    case ArgumentReader::Option: Status = OnOption(Args.id(), Args.value()); break;
    case ArgumentReader::Operand: Status = OnOperand(Args.value()); break;
    case ArgumentReader::Separator:
      for (int I = 0; I < Args.restCount() && Status == kGoOn; I++) Status = OnOperand(Args.rest()[I]);
      return Status;
    case ArgumentReader::Bad: return RefuseArgument(C, Args.text());
    case ArgumentReader::End: return kGoOn;
    }
    if (Status != kGoOn) return Status;
  }
}

int ReadTwoFiles(const Command &C, int argc, char **argv, const char *Flag, bool &FlagSet, const char *Missing,
                 std::vector<std::string> &Files) {
  enum { kFlag = 1000 };
  int Status = ReadOperands(
      C, argc, argv, {{Flag, false, kFlag}},
      [&](int, const char *) {
        FlagSet = true;
        return kGoOn;
      },
      [&](const char *Operand) {
        // Refuses a third operand as it arrives: for "a b c" the error names c.
        if (Files.size() == 2) return KelsimError(Misuse(C, std::string("one operand too many ('") + Operand + "')"));
        Files.push_back(Operand);
        return kGoOn;
      });
  // Checked only when reading ended with kGoOn, so help or an earlier error is not followed by a
  // second message.
  if (Status == kGoOn && (Files.size() < 2 || Files[0].empty() || Files[1].empty()))
    return KelsimError(Misuse(C, Missing));
  return Status;
}

} // namespace kelsim
