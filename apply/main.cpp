// SPDX-License-Identifier: MIT
// kelcfg-apply: brings a server's firmware settings to the state a
// configuration file describes, through KelCfg, and says what changed.
//
// A change costs three KelCfg runs, each loading the catalogue once: one
// batch read of the file's names, one batch write of the changed lines,
// whose own validation judges the setup items' values, and one batch read
// of the written names. --check and --strict must know the refused values
// before anything is written, so they read the changed setup items' allowed
// values with one -r in between.
#include <stdio.h>

#include <map>
#include <set>

#include "bounded_file.h"
#include "current_state.h"
#include "desired_file.h"
#include "kelcfg_messages.h"
#include "kelcfg_run.h"
#include "options.h"
#include "plan.h"
#include "report.h"
#include "show.h"
#include "workdir.h"

using namespace kelapply;

namespace {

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
    if (!BatchRead(Requested, kReadRequest, kReadAnswer, now_, true)) return false;
    Plan &P = report_.plan;
    if (!ComparePlan(report_.path, settings_, now_, P, Errors)) return Fail(Errors);
    bool Ahead = report_.strict || report_.check;
    if (!CheckItems(Ahead)) return false;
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
    bool Ran = RunKelCfg(options_.kelcfg, options_.timeout, Args, Shown, Run, Error);
    if (NoFirmwareService(Run.status, Run.output)) report_.hint = TryOnKelsim();
    if (!Ran) return Fail({Error}, Run.output);
    if (Run.status != 0)
      return Fail({"KelCfg " + Shown[0] + " failed with status " + std::to_string(Run.status) + ":"}, Run.output);
    return true;
  }

  // The same command under kelsim exec, each argument as a shell reads it.
  std::string TryOnKelsim() const {
    std::string Command = "kelsim exec --machine MACHINE.json -- kelcfg-apply";
    for (const std::string &A : options_.args) {
      bool Plain = !A.empty() && A.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                     "0123456789_./=:,+-") == std::string::npos;
      std::string Quoted = "'";
      for (char C : A) Quoted += C == '\'' ? std::string("'\\''") : std::string(1, C);
      Command += " " + (Plain ? A : Quoted + "'");
    }
    return "this machine has no firmware service for KelCfg; try the file on an emulated machine: " + Command;
  }

  // One -rf. The first read also takes the specials the firmware has no
  // variable for: they are absent, a state a write can mend.
  bool BatchRead(const std::vector<const Setting *> &Requested, const char *Request, const char *Answer,
                 std::map<std::string, Current> &Out, bool AbsentIsState) {
    std::string Error, Text;
    if (!dir_.Write(Request, ReadRequestText(Requested), Error)) return Fail(Error);
    bool Read = KelCfg({"-rf", dir_.Path(Request), "-o", dir_.Path(Answer)}, {"-rf", Request, "-o", Answer});
    std::set<std::string> Absent;
    if (!Read) {
      const KelCfgRun &Run = report_.runs.back();
      std::vector<std::string> Items, Specials;
      for (const Setting *S : Requested) (S->kind == Kind::Item ? Items : Specials).push_back(S->name);
      if (!AbsentIsState || Run.timedOut || Run.status != 1 ||
          !OnlyAbsentVariables(Run.output, Items, Specials, Absent))
        return false;
      report_.error.clear();
      report_.kelcfgOutput.clear();
    }
    if (!dir_.Read(Answer, Text, Error)) return Fail(Error);
    if (!ReadCurrentState(Text, Requested, Out, Error)) return Fail(Error);
    for (const std::string &Name : Absent) Out[Name].found = false;
    return true;
  }

  // The allowed values of the plain items that would change, from one -r,
  // when they must be known before the write; else only the kinds that
  // kelcfg-apply judges itself.
  bool CheckItems(bool Ahead) {
    if (!Ahead) {
      RefuseInvalid(report_.plan, now_, nullptr);
      return true;
    }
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
    RefuseInvalid(report_.plan, now_, &Items);
    return true;
  }

  // One -wf of the changed lines, then one -rf of the names it took. The
  // read back also runs after a failed write, to tell truthfully what
  // changed, unless KelCfg says it sent nothing.
  bool WriteAndVerify() {
    std::string Error;
    if (!dir_.Write(kWriteFile, WriteFileText(report_.plan.changes), Error)) return Fail(Error);
    bool Written = KelCfg({"-wf", dir_.Path(kWriteFile)}, {"-wf", kWriteFile});
    std::vector<std::string> WriteError = report_.error;
    const KelCfgRun &Write = report_.runs.back();
    std::string WriteOutput = Write.output;
    if (Write.status < 0 && !Write.timedOut) return false; // KelCfg did not run: nothing changed
    if (SentNothing(Write.status, Write.output)) return false;
    RefuseWritten(report_.plan, WriteOutput);
    const std::vector<Change> &Changes = report_.plan.changes;
    if (Changes.empty()) return Written;
    report_.changed = Written;

    std::vector<const Setting *> Names;
    for (const Change &C : Changes) Names.push_back(C.setting);
    std::map<std::string, Current> Back;
    if (!BatchRead(Names, kVerifyRequest, kVerifyAnswer, Back, false)) {
      if (Written) return false;
      WriteError.push_back("the read back failed too: what the write changed is not known");
      return Fail(WriteError, WriteOutput);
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
  // Plan entries point to these elements, so none may be added or removed once ComparePlan has
  // run.
  std::vector<Setting> settings_;
  std::map<std::string, Current> now_;
};

} // namespace

int main(int argc, char **argv) {
  Options O;
  int Status = ParseOptions(argc, argv, O);
  if (Status != 0) return Status < 0 ? 0 : Status;
  if (O.show) return ShowState(O.kelcfg, O.timeout, O.path, O.json);
  Report R;
  R.path = O.path;
  R.check = O.check;
  R.diff = O.diff;
  R.json = O.json;
  R.strict = O.strict;
  // The report points into the applier's settings: it outlives the printing.
  Applier A(O, R);
  bool Ok = A.Run();
  PrintReport(R);
  if (!Ok) return 1;
  return O.detailedExitCode && R.changed ? 2 : 0;
}
