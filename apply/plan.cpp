// SPDX-License-Identifier: MIT
#include "plan.h"

namespace kelapply {

bool ComparePlan(const std::string &Path, const std::vector<Setting> &Settings,
                 const std::map<std::string, Current> &Now, Plan &P, std::vector<std::string> &Errors) {
  for (const Setting &S : Settings) {
    auto It = Now.find(S.name);
    // A group order the firmware lacks cannot be written; a missing boot
    // order or language can.
    bool Missing = It == Now.end() || !It->second.found;
    if (Missing && (S.kind == Kind::Item || S.kind == Kind::UefiGroupOrder || S.kind == Kind::LegacyGroupOrder)) {
      P.unknown.push_back({&S, "", ""});
      continue;
    }
    Current C = Missing ? Current() : It->second;
    if (Missing) C.value.absent = true;
    if (S.kind == Kind::Item && !C.list && S.value.numbers.size() != 1) {
      Errors.push_back(Path + ":" + std::to_string(S.line) + ": " + S.name + " takes one value, not a list");
      continue;
    }
    if (!SameValue(S.kind, S.value, C.value)) P.changes.push_back({&S, C.list, C.value});
  }
  return Errors.empty();
}

std::vector<std::string> ItemsToCheck(const Plan &P) {
  std::vector<std::string> Names;
  for (const Change &C : P.changes)
    if (C.setting->kind == Kind::Item && !C.list) Names.push_back(C.setting->name);
  return Names;
}

std::string WriteFileText(const std::vector<Change> &Changes) {
  std::string Items, Specials;
  for (const Change &C : Changes) {
    const Setting &S = *C.setting;
    // A desired value is never absent nor empty: it is written as the diff
    // shows it. Group order lines lose their last character to KelCfg: the ';'.
    (S.kind == Kind::Item ? Items : Specials) += S.name + " = " + ValueText(S.kind, C.list, S.value) + ";\n";
  }
  // A line KelCfg refuses ends its parse; with the items first, it ends it
  // before any special line has been applied.
  return Items + Specials;
}

std::vector<std::string> Mismatches(const std::vector<Change> &Changes, const std::map<std::string, Current> &Back) {
  std::vector<std::string> Out;
  for (const Change &C : Changes) {
    const Setting &S = *C.setting;
    auto It = Back.find(S.name);
    bool Found = It != Back.end() && It->second.found;
    if (Found && SameValue(S.kind, S.value, It->second.value)) continue;
    Out.push_back(S.name + ": asked " + ValueText(S.kind, C.list, S.value) + ", read back " +
                  (Found ? ValueText(S.kind, C.list, It->second.value) : "nothing"));
  }
  return Out;
}

} // namespace kelapply
