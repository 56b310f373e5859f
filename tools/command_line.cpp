#include "command_line.h"

#include <string.h>

namespace kelsim {

namespace {

// getopt_long takes any unambiguous prefix of a name.
bool WrittenInFull(const char *Text, const char *Name) {
  size_t Length = strlen(Name);
  return strncmp(Text, "--", 2) == 0 && strncmp(Text + 2, Name, Length) == 0 &&
         (Text[2 + Length] == '\0' || Text[2 + Length] == '=');
}

} // namespace

ArgumentReader::ArgumentReader(int Argc, char **Argv, const struct option *Options)
    : argc_(Argc), argv_(Argv), options_(Options), rest_(Argc) {
  optind = 0; // getopt starts afresh at Argv[1]
  opterr = 0; // the messages are kelsim's own
}

ArgumentReader::Kind ArgumentReader::Next() {
  if (done_) return End;
  // Arguments are read one at a time and in order ("-" in the option
  // string), so the one getopt looks at is always the one at At.
  int At = optind == 0 ? 1 : optind;
  int Index = -1;
  int Got = getopt_long(argc_, argv_, "-", options_, &Index);
  text_ = At < argc_ ? argv_[At] : "";
  value_ = optarg;
  if (Got == -1) {
    done_ = true;
    if (optind == At + 1 && strcmp(text_, "--") == 0) {
      rest_ = optind;
      return Separator;
    }
    return End;
  }
  if (Got == 1) return Operand;
  if (Got == '?' || Index < 0 || !WrittenInFull(text_, options_[Index].name)) {
    done_ = true;
    return Bad;
  }
  id_ = Got;
  return Option;
}

} // namespace kelsim
