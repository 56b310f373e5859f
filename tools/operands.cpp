#include "operands.h"

namespace kelsim {

// Passes a command's arguments to the callbacks in the order given, until one answers something
// other than kGoOn, which becomes the result. Help or a bad argument also ends the loop, possibly
// after callbacks have already run. ReadTwoFiles builds on this with lambdas that set its flag and
// collect operands.
int ReadOperands(const Command &C, int argc, char **argv, std::initializer_list<LongOption> Options,
                 const std::function<int(int Id, const char *Value)> &OnOption,
                 const std::function<int(const char *Operand)> &OnOperand) {
  ArgumentReader Args(argc, argv, Options);
  for (;;) {
    int Status = kGoOn;
    switch (Args.Next()) {
    case ArgumentReader::Help:
      return CommandHelp(C);
    case ArgumentReader::Option:
      Status = OnOption(Args.id(), Args.value());
      break;
    case ArgumentReader::Operand:
      Status = OnOperand(Args.value());
      break;
    case ArgumentReader::Separator:
      // These skip Next(), so a file named "-x" can be given here.
      for (int I = 0; I < Args.restCount() && Status == kGoOn; I++) Status = OnOperand(Args.rest()[I]);
      return Status;
    case ArgumentReader::Bad:
      return RefuseArgument(C, Args.text());
    case ArgumentReader::End:
      return kGoOn;
    }
    if (Status != kGoOn) return Status;
  }
}

} // namespace kelsim
