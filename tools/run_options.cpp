#include "run_options.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace kelsim {

namespace {

bool ParseCount(const char *Text, unsigned long &Out) {
  char *End = nullptr;
  errno = 0;
  Out = strtoul(Text, &End, 10);
  return Text[0] >= '1' && Text[0] <= '9' && *End == '\0' && errno == 0;
}

} // namespace

bool ParseRunOptions(const char *Command, const char *Usage, bool AllowFailAlloc, int argc, char **argv,
                     RunOptions &O, std::string &Error) {
  int I = 0;
  for (; I < argc && strcmp(argv[I], "--") != 0; I++) {
    const char *Option = argv[I];
    bool HasValue = I + 1 < argc;
    if (strcmp(Option, "--machine") == 0 && HasValue) {
      O.machine = argv[++I];
    } else if (strcmp(Option, "--trace") == 0 && HasValue) {
      O.trace = argv[++I];
    } else if (AllowFailAlloc && strcmp(Option, "--fail-alloc") == 0 && HasValue) {
      if (!ParseCount(argv[++I], O.failAlloc)) {
        Error = std::string("--fail-alloc takes a whole number from 1, not '") + argv[I] + "'";
        return false;
      }
    } else {
      Error = std::string(Command) + ": unknown or incomplete option '" + Option + "'; usage: " + Usage;
      return false;
    }
  }
  if (I == argc) {
    Error = std::string(Command) + ": '--' must come before the " +
            (AllowFailAlloc ? "KelCfg arguments" : "program and its arguments");
    return false;
  }
  for (I++; I < argc; I++) O.args.push_back(argv[I]);
  return true;
}

} // namespace kelsim
