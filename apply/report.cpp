// SPDX-License-Identifier: MIT
#include "report.h"

#include <stdio.h>

#include <nlohmann/json.hpp>

#include "change_record.h"

namespace kelapply {

namespace {

// Prints the outcome of a run from the finished Report, which it leaves unchanged. PrintReport
// picks the form: text, with problems and failures on standard error and changes on standard
// output, or one JSON object that carries success and failure alike. ProblemLines builds its lines
// here, for the text form and for the --strict failure in main.cpp; an empty value marks a name
// that was not found. Changes and problems point to their settings, so these must still exist when
// the report is printed.
std::string ProblemText(const Report &R, const Problem &P) {
  std::string Where = R.path + ":" + std::to_string(P.setting->line) + ": " + P.setting->name + ": ";
  if (P.value.empty()) return Where + "not found";
  return Where + P.value + " refused (allowed: " + P.allowed + ")";
}

void PrintText(const Report &R) {
  // Under --strict the problems are the failure, and its lines name them.
  if (!R.strict) {
    for (const std::string &Line : ProblemLines(R)) fprintf(stderr, "kelcfg-apply: %s, skipped\n", Line.c_str());
  }
  // A failure ends the printing before the diff and the count, because planned changes need not
  // have been made.
  if (!R.error.empty()) {
    for (const std::string &Line : R.error) fprintf(stderr, "kelcfg-apply: %s\n", Line.c_str());
    if (!R.kelcfgOutput.empty())
      fprintf(stderr, "%s%s", R.kelcfgOutput.c_str(), R.kelcfgOutput.back() == '\n' ? "" : "\n");
    if (!R.hint.empty()) fprintf(stderr, "kelcfg-apply: %s\n", R.hint.c_str());
    return;
  }
  if (R.diff) {
    for (const Change &C : R.plan.changes) printf("%s\n", ChangeText(C).c_str());
  }
  // Refused changes have already been moved out of the plan, so they are not counted.
  size_t N = R.plan.changes.size();
  const char *Settings = N == 1 ? "setting" : "settings";
  if (N == 0)
    printf("No changes.\n");
  else if (R.check)
    printf("Would change %zu %s.\n", N, Settings);
  else
    printf("Changed %zu %s; read back and verified.\n", N, Settings);
}

void PrintJson(const Report &R) {
  using nlohmann::json;
  json Changes = json::array(), Unknown = json::array(), Refused = json::array(), Runs = json::array();
  for (const Change &C : R.plan.changes) Changes.push_back(ChangeJson(C));
  for (const Problem &P : R.plan.unknown) Unknown.push_back({{"name", P.setting->name}, {"line", P.setting->line}});
  for (const Problem &P : R.plan.refused)
    Refused.push_back(
        {{"name", P.setting->name}, {"line", P.setting->line}, {"value", P.value}, {"allowed", P.allowed}});
  // The arguments are the shown form, in which main.cpp names its work files without their
  // directory.
  for (const KelCfgRun &Run : R.runs)
    Runs.push_back({{"args", Run.shownArgs}, {"status", Run.status}, {"output", Run.output}});
  // A default json is null, so a run without a failure prints "error": null.
  json Error;
  if (!R.error.empty()) {
    std::string Text;
    for (const std::string &Line : R.error) Text += (Text.empty() ? "" : "\n") + Line;
    // Trailing newlines and blanks are cut so that the hint follows on the very next line.
    std::string Output = R.kelcfgOutput;
    while (!Output.empty() && (Output.back() == '\n' || Output.back() == ' ')) Output.pop_back();
    if (!Output.empty()) Text += "\n" + Output;
    if (!R.hint.empty()) Text += "\n" + R.hint;
    Error = Text;
  }
  json Out = {{"changed", R.changed}, {"check", R.check}, {"changes", Changes}, {"unknown", Unknown},
              {"refused", Refused},   {"kelcfg", Runs},   {"error", Error}};
  // Firmware texts need not be UTF-8; the object must stay valid JSON.
  printf("%s\n", Out.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
}

} // namespace

std::vector<std::string> ProblemLines(const Report &R) {
  std::vector<std::string> Lines;
  for (const Problem &P : R.plan.unknown) Lines.push_back(ProblemText(R, P));
  for (const Problem &P : R.plan.refused) Lines.push_back(ProblemText(R, P));
  return Lines;
}

void PrintReport(const Report &R) {
  if (R.json)
    PrintJson(R);
  else
    PrintText(R);
  fflush(stdout);
}

} // namespace kelapply
