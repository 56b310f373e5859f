// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <string.h>

namespace kelsim {

namespace {

constexpr int kHelpId = 0x10000;

// getopt_long takes any unambiguous prefix of a name.
bool WrittenInFull(const char *Text, const char *Name) {
  size_t Length = strlen(Name);
  return strncmp(Text, "--", 2) == 0 && strncmp(Text + 2, Name, Length) == 0 &&
         (Text[2 + Length] == '\0' || Text[2 + Length] == '=');
}

} // namespace

ArgumentReader::ArgumentReader(int Argc, char **Argv, std::initializer_list<LongOption> Options)
    : argc_(Argc), argv_(Argv), rest_(Argc) {
  for (const LongOption &O : Options)
    options_.push_back({O.name, O.takesValue ? required_argument : no_argument, nullptr, O.id});
  options_.push_back({"help", no_argument, nullptr, kHelpId});
  options_.push_back({nullptr, 0, nullptr, 0});
  optind = 0; // getopt starts afresh at Argv[1]
  opterr = 0; // the messages are kelsim's own
}

ArgumentReader::Kind ArgumentReader::Next() {
  if (done_) return End;
  // Arguments are read one at a time and in order ("-" in the option
  // string), so the one getopt looks at is always the one at At.
  int At = optind == 0 ? 1 : optind;
  int Index = -1;
  int Got = getopt_long(argc_, argv_, "-", options_.data(), &Index);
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
  return Got == kHelpId ? Help : Option;
}

} // namespace kelsim
