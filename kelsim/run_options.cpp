// SPDX-License-Identifier: MIT
#include "run_options.h"

#include <errno.h>
#include <stdlib.h>

#include "command_line.h"

namespace kelsim {

namespace {

// Parses the options before "--" for several commands from one shared list, and lets the command's
// set decide which of them it takes. An option outside the set is refused like a bad argument.
// Reading succeeds only at "--"; help, an error or arguments that end without it give an exit
// status instead.
enum { kMachine = 1000, kTrace, kFailAlloc, kJson, kStrict };

const struct {
  int id;
  unsigned takenWith;
} kOptionSets[] = {{kTrace, kTakesTrace}, {kFailAlloc, kTakesFailAlloc}, {kJson, kTakesJson}, {kStrict, kTakesStrict}};

// An id without a row in kOptionSets, here kMachine, is taken whatever the set. With Set 20
// (kTakesJson and kTakesStrict), kTrace gives 20 & 1 = 0 and is refused.
bool Takes(unsigned Set, int Id) {
  for (const auto &O : kOptionSets)
    if (O.id == Id) return (Set & O.takenWith) != 0;
  return true;
}

bool ParseCount(const char *Text, unsigned long &Out) {
  char *End = nullptr;
  errno = 0;
  Out = strtoul(Text, &End, 10);
  // strtoul alone would accept leading spaces, a sign or an empty text, so the first character
  // must be 1 to 9. "0" and "-1" fail on that, "12x" on *End, and a number too large on errno.
  return Text[0] >= '1' && Text[0] <= '9' && *End == '\0' && errno == 0;
}

} // namespace

int ReadRunOptions(const Command &C, unsigned Set, int argc, char **argv, RunOptions &O) {
  ArgumentReader Args(argc, argv,
                      {{"machine", true, kMachine},
                       {"trace", true, kTrace},
                       {"fail-alloc", true, kFailAlloc},
                       {"json", false, kJson},
                       {"strict", false, kStrict}});
  for (;;) {
    ArgumentReader::Kind Kind = Args.Next();
    if (Kind == ArgumentReader::Option && !Takes(Set, Args.id())) Kind = ArgumentReader::Bad;
    switch (Kind) {
    case ArgumentReader::Help: return CommandHelp(C);
    case ArgumentReader::Option:
      if (Args.id() == kMachine) O.machine = Args.value();
      if (Args.id() == kTrace) O.trace = Args.value();
      if (Args.id() == kJson) O.json = true;
      if (Args.id() == kStrict) O.strict = true;
      if (Args.id() == kFailAlloc && !ParseCount(Args.value(), O.failAlloc))
        return KelsimError(std::string("--fail-alloc takes a whole number from 1, not '") + Args.value() + "'");
      continue;
    // The pointers lead into argv, which must therefore outlive O.
    case ArgumentReader::Separator: O.args.assign(Args.rest(), Args.rest() + Args.restCount()); return kGoOn;
    case ArgumentReader::End:
      return KelsimError(std::string(C.names[0]) + ": '--' must come before the " +
                         ((Set & kRunsProgram) ? "program and its arguments" : "KelCfg arguments"));
    case ArgumentReader::Operand:
    case ArgumentReader::Bad: return RefuseArgument(C, Args.text());
    }
  }
}

} // namespace kelsim
