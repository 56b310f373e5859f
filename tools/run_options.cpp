#include "run_options.h"

#include <errno.h>
#include <stdlib.h>

#include "command_line.h"

namespace kelsim {

namespace {

enum { kMachine = 1000, kTrace, kFailAlloc, kHelp };

bool ParseCount(const char *Text, unsigned long &Out) {
  char *End = nullptr;
  errno = 0;
  Out = strtoul(Text, &End, 10);
  // strtoul alone would accept leading blanks, a sign or no digits, so the first character must be
  // 1 to 9. "0" and "007" are refused, "12x" stops at the x, and overflow shows in errno.
  return Text[0] >= '1' && Text[0] <= '9' && *End == '\0' && errno == 0;
}

} // namespace

bool ParseRunOptions(const Command &C, bool AllowFailAlloc, int argc, char **argv, RunOptions &O,
                     std::string &Error) {
  static const struct option kOptions[] = {{"machine", required_argument, nullptr, kMachine},
                                           {"trace", required_argument, nullptr, kTrace},
                                           {"help", no_argument, nullptr, kHelp},
                                           {"fail-alloc", required_argument, nullptr, kFailAlloc},
                                           {nullptr, 0, nullptr, 0}};
  const std::string Command = C.names[0];
  ArgumentReader Args(argc, argv, kOptions);
  for (;;) {
    ArgumentReader::Kind Kind = Args.Next();
    if (Kind == ArgumentReader::Option && Args.id() == kFailAlloc && !AllowFailAlloc) Kind = ArgumentReader::Bad;
    switch (Kind) {
    case ArgumentReader::Option:
      if (Args.id() == kHelp) {
        O.help = true;
        return true;
      }
      if (Args.id() == kMachine) O.machine = Args.value();
      if (Args.id() == kTrace) O.trace = Args.value();
      if (Args.id() == kFailAlloc && !ParseCount(Args.value(), O.failAlloc)) {
        Error = std::string("--fail-alloc takes a whole number from 1, not '") + Args.value() + "'";
        return false;
      }
      continue;
    case ArgumentReader::Separator:
      O.args.assign(Args.rest(), Args.rest() + Args.restCount());
      return true;
    case ArgumentReader::End:
      Error = Command + ": '--' must come before the " +
              (AllowFailAlloc ? "KelCfg arguments" : "program and its arguments");
      return false;
    case ArgumentReader::Operand:
    case ArgumentReader::Bad:
      Error = Misuse(C, std::string("unknown or incomplete option '") + Args.text() + "'");
      return false;
    }
  }
}

} // namespace kelsim
