// SPDX-License-Identifier: MIT
// kelcfg-apply: brings a server's firmware settings to the state a
// configuration file describes, through KelCfg, and says what changed.
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <map>

#include "bounded_file.h"
#include "current_state.h"
#include "desired_file.h"
#include "kelcfg_run.h"
#include "plan.h"
#include "report.h"
#include "show.h"
#include "workdir.h"

using namespace kelapply;

namespace {

const char kUsage[] =
    "usage: kelcfg-apply [--check] [--diff] [--json] [--strict] [--detailed-exitcode] [--kelcfg PATH] FILE\n"
    "       kelcfg-apply --show [--json] [--kelcfg PATH] [FILE]\n";

const char kHelp[] =
    "Brings the firmware settings to the state FILE describes (KelCfg's configuration-file format).\n"
    "  --check              change nothing; report what would change\n"
    "  --diff               print each change as 'Name: before -> after'\n"
    "  --json               print one JSON object instead of text\n"
    "  --strict             fail, writing nothing, on names the firmware lacks and values it would refuse\n"
    "  --detailed-exitcode  exit with 2 when settings were changed (or would be, with --check)\n"
    "  --show               change nothing; show the current state (of FILE's settings only, given FILE)\n"
    "  --kelcfg PATH        the KelCfg to run (default: the one beside kelcfg-apply)\n";

// The KelCfg installed beside this program, wherever the tree was installed
// (a package's /usr, a source build's /usr/local, a DESTDIR); the configured
// path when this program's own place cannot be read or holds no KelCfg.
std::string DefaultKelCfg() {
  char Self[PATH_MAX];
  ssize_t Length = readlink("/proc/self/exe", Self, sizeof Self - 1);
  if (Length <= 0) return KELCFG_DEFAULT_PATH;
  Self[Length] = '\0';
  const char *Slash = strrchr(Self, '/');
  if (Slash == nullptr) return KELCFG_DEFAULT_PATH;
  std::string Beside = std::string(Self, (size_t)(Slash - Self)) + "/KelCfg";
  return access(Beside.c_str(), X_OK) == 0 ? Beside : KELCFG_DEFAULT_PATH;
}

struct Options {
  bool detailedExitCode = false, show = false;
  std::string kelcfg = DefaultKelCfg();
};

// 0 to go on, else the exit status to end with.
int ParseOptions(int argc, char **argv, Options &O, Report &R) {
  bool FileSeen = false, OptionsEnded = false;
  for (int I = 1; I < argc; I++) {
    const char *A = argv[I];
    if (OptionsEnded || A[0] != '-' || strcmp(A, "-") == 0) {
      if (FileSeen) {
        fprintf(stderr, "kelcfg-apply: one FILE only\n%s", kUsage);
        return 1;
      }
      R.path = A;
      FileSeen = true;
    } else if (strcmp(A, "--") == 0) {
      OptionsEnded = true;
    } else if (strcmp(A, "--check") == 0) {
      R.check = true;
    } else if (strcmp(A, "--diff") == 0) {
      R.diff = true;
    } else if (strcmp(A, "--json") == 0) {
      R.json = true;
    } else if (strcmp(A, "--strict") == 0) {
      R.strict = true;
    } else if (strcmp(A, "--detailed-exitcode") == 0) {
      O.detailedExitCode = true;
    } else if (strcmp(A, "--show") == 0) {
      O.show = true;
    } else if (strcmp(A, "--kelcfg") == 0 && I + 1 < argc) {
      O.kelcfg = argv[++I];
    } else if (strncmp(A, "--kelcfg=", 9) == 0) {
      O.kelcfg = A + 9;
    } else if (strcmp(A, "--help") == 0 || strcmp(A, "-h") == 0) {
      printf("%s%s", kUsage, kHelp);
      return -1;
    } else {
      fprintf(stderr, "kelcfg-apply: unknown or incomplete option '%s'\n%s", A, kUsage);
      return 1;
    }
  }
  if (O.show && (R.check || R.diff || R.strict || O.detailedExitCode)) {
    fprintf(stderr, "kelcfg-apply: --show takes only --json and --kelcfg\n%s", kUsage);
    return 1;
  }
  if (!FileSeen && !O.show) {
    fprintf(stderr, "kelcfg-apply: FILE is missing\n%s", kUsage);
    return 1;
  }
  if (O.kelcfg.empty()) {
    fprintf(stderr, "kelcfg-apply: --kelcfg needs a path\n%s", kUsage);
    return 1;
  }
  return 0;
}

class Applier {
public:
  Applier(const Options &O, Report &R) : options_(O), report_(R) {}

  // False on a failure, which R.error then describes.
  bool Run() {
    std::string Text, Error;
    std::vector<std::string> Errors;
    if (!ReadBoundedFile(report_.path, Text, Error)) return Fail(Error);
    if (!ParseDesiredFile(report_.path, Text, settings_, Errors)) return Fail(Errors);
    if (settings_.empty()) return true;
    if (!dir_.Create(Error)) return Fail(Error);

    std::vector<const Setting *> Requested;
    for (const Setting &S : settings_)
      if (S.name.size() <= kNameLimit) Requested.push_back(&S);
    if (!BatchRead(Requested, kReadRequest, kReadAnswer, now_)) return false;
    Plan &P = report_.plan;
    if (!ComparePlan(report_.path, settings_, now_, P, Errors)) return Fail(Errors);
    if (!CheckItems()) return false;
    std::vector<std::string> Problems = ProblemLines(report_);
    if (report_.strict && !Problems.empty()) {
      Problems.push_back("--strict: nothing written");
      return Fail(Problems);
    }
    if (P.changes.empty()) return true;
    if (report_.check) {
      report_.changed = true;
      return true;
    }
    return WriteAndVerify();
  }

private:
  bool Fail(const std::string &Line) { return Fail(std::vector<std::string>{Line}); }
  bool Fail(const std::vector<std::string> &Lines, const std::string &KelCfgOutput = "") {
    report_.error = Lines;
    report_.kelcfgOutput = KelCfgOutput;
    return false;
  }

  // KelCfg with Args; a nonzero status is a failure with KelCfg's own words.
  bool KelCfg(const std::vector<std::string> &Args, const std::vector<std::string> &Shown) {
    report_.runs.emplace_back();
    KelCfgRun &Run = report_.runs.back();
    std::string Error;
    if (!RunKelCfg(options_.kelcfg, Args, Shown, Run, Error)) return Fail({Error}, Run.output);
    if (Run.status != 0)
      return Fail({"KelCfg " + Shown[0] + " failed with status " + std::to_string(Run.status) + ":"}, Run.output);
    return true;
  }

  bool BatchRead(const std::vector<const Setting *> &Requested, const char *Request, const char *Answer,
                 std::map<std::string, Current> &Out) {
    std::string Error, Text;
    if (!WriteNewFile(dir_.Path(Request), ReadRequestText(Requested), Error)) return Fail(Error);
    if (!KelCfg({"-rf", dir_.Path(Request), "-o", dir_.Path(Answer)}, {"-rf", Request, "-o", Answer})) return false;
    if (!ReadBoundedFile(dir_.Path(Answer), Text, Error)) return Fail(Error);
    if (!ReadCurrentState(Text, Requested, Out, Error)) return Fail(Error);
    return true;
  }

  // The allowed values of the plain items that would change, from one -r.
  bool CheckItems() {
    std::vector<std::string> Names = ItemsToCheck(report_.plan);
    std::map<std::string, Allowed> Items;
    if (!Names.empty()) {
      std::vector<std::string> Args = {"-r"};
      Args.insert(Args.end(), Names.begin(), Names.end());
      if (!KelCfg(Args, Args)) return false;
      std::vector<Allowed> Found;
      std::string Error;
      if (!ReadAllowedValues(report_.runs.back().output, Names, Found, Error)) return Fail(Error);
      for (size_t I = 0; I < Names.size(); I++) Items[Names[I]] = Found[I];
    }
    RefuseInvalid(report_.plan, now_, Items);
    return true;
  }

  // One -wf of the changed lines, then one -rf of their names. The read
  // back also runs after a failed write, to tell truthfully what changed.
  bool WriteAndVerify() {
    const std::vector<Change> &Changes = report_.plan.changes;
    std::string Error;
    if (!WriteNewFile(dir_.Path(kWriteFile), WriteFileText(Changes), Error)) return Fail(Error);
    bool Written = KelCfg({"-wf", dir_.Path(kWriteFile)}, {"-wf", kWriteFile});
    std::vector<std::string> WriteError = report_.error;
    std::string WriteOutput = report_.runs.back().output;
    if (report_.runs.back().status < 0) return false; // KelCfg did not run: nothing changed
    report_.changed = true;

    std::vector<const Setting *> Names;
    for (const Change &C : Changes) Names.push_back(C.setting);
    std::map<std::string, Current> Back;
    if (!BatchRead(Names, kVerifyRequest, kVerifyAnswer, Back)) {
      if (!Written) return Fail(WriteError, WriteOutput);
      return false;
    }
    std::string Held;
    for (const Change &C : Changes) {
      const Current &B = Back[C.setting->name];
      if (B.found && SameValue(C.setting->kind, B.value, C.before)) continue;
      Held += (Held.empty() ? "" : " ") + C.setting->name;
    }
    report_.changed = !Held.empty();
    if (!Written) {
      if (!Held.empty()) WriteError.insert(WriteError.begin(), "changed before KelCfg failed: " + Held);
      return Fail(WriteError, WriteOutput);
    }
    std::vector<std::string> Wrong = Mismatches(Changes, Back);
    if (Wrong.empty()) return true;
    Wrong.insert(Wrong.begin(), "the firmware does not hold what KelCfg -wf was given:");
    Wrong.push_back("KelCfg -wf printed:");
    return Fail(Wrong, WriteOutput);
  }

  const Options &options_;
  Report &report_;
  WorkDir dir_;
  std::vector<Setting> settings_;
  std::map<std::string, Current> now_;
};

} // namespace

int main(int argc, char **argv) {
  Options O;
  Report R;
  int Status = ParseOptions(argc, argv, O, R);
  if (Status != 0) return Status < 0 ? 0 : Status;
  if (O.show) return ShowState(O.kelcfg, R.path, R.json);
  // The report points into the applier's settings: it outlives the printing.
  Applier A(O, R);
  bool Ok = A.Run();
  PrintReport(R);
  if (!Ok) return 1;
  return O.detailedExitCode && R.changed ? 2 : 0;
}
