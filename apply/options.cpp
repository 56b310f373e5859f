// SPDX-License-Identifier: MIT
#include "options.h"

#include <getopt.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "kelcfg_run.h"

namespace kelapply {

// Turns the command line into an Options record and decides whether the program goes on.
// getopt_long sorts the arguments, WrittenInFull turns away shortened option names, and plain
// arguments collect as files. Checks on combinations wait until the whole line is read, so the
// order of the options does not matter, and help and version are answered before them. A usage
// error goes to standard error with status 1; help and version go to standard output with -1,
// which main turns into exit status 0.
const char kUsage[] = "usage: kelcfg-apply [--check] [--diff] [--json] [--strict] [--detailed-exitcode] "
                      "[--kelcfg PATH] [--timeout SECONDS] FILE\n"
                      "       kelcfg-apply --show [--json] [--kelcfg PATH] [--timeout SECONDS] [FILE]\n";

namespace {

const char kHelp[] =
    "Brings the firmware settings to the state FILE describes (KelCfg's configuration-file format).\n"
    "  --check              change nothing; report what would change\n"
    "  --diff               print each change as 'Name: before -> after'\n"
    "  --json               print one JSON object instead of text\n"
    "  --strict             fail, writing nothing, on names the firmware lacks and values it would refuse\n"
    "  --detailed-exitcode  exit with 2 when settings were changed (or would be, with --check)\n"
    "  --show               change nothing; show the current state (of FILE's settings only, given FILE)\n"
    "  --kelcfg PATH        the KelCfg to run (default: the one beside kelcfg-apply)\n"
    "  --timeout SECONDS    end a KelCfg run that takes longer, and fail (default: 300)\n"
    "  --version            print the version and the KelCfg that would run\n"
    "  --help               print this help\n";

// The values start above the range of a char, so no long option can be mistaken for the 'h', '?'
// or 1 that getopt_long also returns.
enum { kCheck = 0x100, kDiff, kJson, kStrict, kDetailed, kShow, kKelCfg, kTimeout, kVersion, kHelpId };

const struct option kLongOptions[] = {
    {"check", no_argument, nullptr, kCheck},
    {"diff", no_argument, nullptr, kDiff},
    {"json", no_argument, nullptr, kJson},
    {"strict", no_argument, nullptr, kStrict},
    {"detailed-exitcode", no_argument, nullptr, kDetailed},
    {"show", no_argument, nullptr, kShow},
    {"kelcfg", required_argument, nullptr, kKelCfg},
    {"timeout", required_argument, nullptr, kTimeout},
    {"version", no_argument, nullptr, kVersion},
    {"help", no_argument, nullptr, kHelpId},
    {nullptr, 0, nullptr, 0},
};

// getopt_long takes any unambiguous prefix of a name.
bool WrittenInFull(const char *Text, const char *Name) {
  // With the name "kelcfg", "--kelcfg" and "--kelcfg=x" pass and "--kel" fails. The byte at 2 +
  // Length is read only once everything before it has matched, so it is at most the terminator.
  size_t Length = strlen(Name);
  return strncmp(Text, "--", 2) == 0 && strncmp(Text + 2, Name, Length) == 0 &&
         (Text[2 + Length] == '\0' || Text[2 + Length] == '=');
}

// The KelCfg installed beside this program, wherever the tree was installed
// (a package's /usr, a source build's /usr/local, a DESTDIR); the configured
// path when this program's own place cannot be read or holds no KelCfg.
std::string DefaultKelCfg() {
  char Self[PATH_MAX];
  // readlink adds no terminator, so one byte is held back for it.
  ssize_t Length = readlink("/proc/self/exe", Self, sizeof Self - 1);
  if (Length <= 0) return KELCFG_DEFAULT_PATH;
  Self[Length] = '\0';
  const char *Slash = strrchr(Self, '/');
  if (Slash == nullptr) return KELCFG_DEFAULT_PATH;
  // For example, /usr/bin/kelcfg-apply gives /usr/bin/KelCfg.
  std::string Beside = std::string(Self, (size_t)(Slash - Self)) + "/KelCfg";
  return access(Beside.c_str(), X_OK) == 0 ? Beside : KELCFG_DEFAULT_PATH;
}

int Usage(const std::string &Problem) {
  fprintf(stderr, "kelcfg-apply: %s\n%s", Problem.c_str(), kUsage);
  return 1;
}

bool ReadTimeout(const char *Text, unsigned &Out) {
  char *End = nullptr;
  // strtoul alone would take leading blanks and a sign. The digit test rules them out and leaves
  // End null, which the next line refuses, as it does "90s" for its rest. An overflow yields
  // ULONG_MAX and fails the upper bound.
  unsigned long N = Text[0] >= '0' && Text[0] <= '9' ? strtoul(Text, &End, 10) : 0;
  if (End == nullptr || *End != '\0' || N < 1 || N > 86400) return false;
  Out = (unsigned)N;
  return true;
}

} // namespace

int ParseOptions(int argc, char **argv, Options &O) {
  O.timeout = kDefaultTimeout;
  O.args.assign(argv + 1, argv + argc);
  bool Help = false, Version = false, KelCfgGiven = false;
  std::vector<const char *> Files;
  // Zero makes glibc's getopt start afresh; it is still zero before the first call, hence the
  // special case for At.
  optind = 0;
  opterr = 0; // the messages are kelcfg-apply's own
  for (;;) {
    // "-": every argument in order, so that the one read is the one at At.
    int At = optind == 0 ? 1 : optind, Index = -1;
    // Index stays -1 unless a long option matched. At has to be taken before this call, which
    // moves optind on.
    int Got = getopt_long(argc, argv, "-h", kLongOptions, &Index);
    if (Got == -1) break;
    const char *Text = At < argc ? argv[At] : "";
    if (Got == 1) {
      Files.push_back(optarg);
      continue;
    }
    // A missing value also arrives as '?'. -h has no Index and skips the check for a full name.
    if (Got == '?' || (Got != 'h' && (Index < 0 || !WrittenInFull(Text, kLongOptions[Index].name))))
      return Usage(std::string("unknown or incomplete option '") + Text + "'");
    switch (Got) {
    case kCheck: O.check = true; break;
    case kDiff: O.diff = true; break;
    case kJson: O.json = true; break;
    case kStrict: O.strict = true; break;
    case kDetailed: O.detailedExitCode = true; break;
    case kShow: O.show = true; break;
    case kKelCfg:
      O.kelcfg = optarg;
      KelCfgGiven = true;
      break;
    case kTimeout:
      if (!ReadTimeout(optarg, O.timeout))
        return Usage(std::string("--timeout takes whole seconds from 1 to 86400, not '") + optarg + "'");
      break;
    case kVersion: Version = true; break;
    // Only -h and --help get here.
    default: Help = true; break;
    }
  }
  // What follows a "--" is left unread by getopt_long and counts as files, even with a leading
  // dash.
  for (int I = optind; I < argc; I++) Files.push_back(argv[I]);
  // An empty --kelcfg value is not replaced by the default; it is refused below.
  if (!KelCfgGiven) O.kelcfg = DefaultKelCfg();
  if (Help) {
    printf("%s%s", kUsage, kHelp);
    return -1;
  }
  if (Version) {
    printf("kelcfg-apply %s (runs %s)\n", KELCFG_VERSION, O.kelcfg.c_str());
    return -1;
  }
  if (O.show && (O.check || O.diff || O.strict || O.detailedExitCode))
    return Usage("--show takes only --json, --kelcfg and --timeout");
  if (Files.empty() && !O.show) return Usage("FILE is missing");
  if (Files.size() > 1) return Usage("one FILE only");
  if (O.kelcfg.empty()) return Usage("--kelcfg needs a path");
  // With --show and no FILE the path stays empty, which ShowState takes as a request for
  // everything.
  if (!Files.empty()) O.path = Files[0];
  return 0;
}

} // namespace kelapply
