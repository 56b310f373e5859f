// SPDX-License-Identifier: MIT
// What KelCfg's own validation would refuse, judged before anything is
// written: item values against the allowed values `KelCfg -r` prints,
// ordered lists, group orders and the language as KelCfg checks them, and
// boot orders against the options the machine has.
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "lines/boot_groups.h"
#include "lines/pieces.h"
#include "plan.h"

namespace kelapply {

namespace {

std::string Joined(const std::vector<std::string> &Words, const char *Separator) {
  std::string Text;
  for (const std::string &W : Words) Text += (Text.empty() ? "" : Separator) + W;
  return Text;
}

// KelCfg takes a list of exactly as many elements as the item has options,
// each an option by its low-order bytes, none twice. The options are the
// current elements: a list the firmware holds is a permutation of them.
std::string ListRefusal(const Current &C, const Value &V) {
  std::string Allowed =
      std::to_string(C.value.numbers.size()) + " different elements of " + ValueText(Kind::Item, true, C.value);
  if (V.numbers.size() != C.value.numbers.size()) return Allowed;
  uint64_t Mask = C.width >= 8 ? UINT64_MAX : (((uint64_t)1 << (8 * C.width)) - 1);
  for (size_t I = 0; I < V.numbers.size(); I++) {
    uint64_t N = V.numbers[I];
    const std::vector<uint64_t> &All = C.value.numbers;
    if (std::find(All.begin(), All.end(), N & Mask) == All.end()) return Allowed;
    if (std::find(V.numbers.begin(), V.numbers.begin() + (long)I, N) != V.numbers.begin() + (long)I) return Allowed;
  }
  return "";
}

std::string GroupRefusal(const Current &C, const Value &V) {
  std::vector<std::string> Names(std::begin(kellines::kBootGroupNames), std::end(kellines::kBootGroupNames));
  std::string Allowed = std::to_string(C.value.words.size()) + " different names of " + Joined(Names, " ");
  std::set<std::string> Seen;
  for (const std::string &W : V.words)
    if (std::find(Names.begin(), Names.end(), W) == Names.end() || !Seen.insert(W).second) return Allowed;
  return V.words.size() == C.value.words.size() ? "" : Allowed;
}

// Without a language the batch read shows no offered codes either: KelCfg's
// write then checks the code against the firmware's list itself.
std::string LanguageRefusal(const Current &C, const Value &V) {
  if (C.value.absent || std::find(C.codes.begin(), C.codes.end(), V.words[0]) != C.codes.end()) return "";
  return C.codes.empty() ? "none; the firmware offers no languages" : Joined(C.codes, " ");
}

// Whether boot option N exists: KelCfg shows the order's missing entries;
// of the others, those the order shows exist, and efivarfs, where Linux
// has it, tells of the rest. Where nothing tells, the option is taken to
// exist, as KelCfg does.
bool OptionExists(const Current &C, uint64_t N) {
  if (std::find(C.missing.begin(), C.missing.end(), N) != C.missing.end()) return false;
  if (std::find(C.value.numbers.begin(), C.value.numbers.end(), N) != C.value.numbers.end()) return true;
  struct stat St;
  if (stat(kEfivarsPath, &St) != 0 || !S_ISDIR(St.st_mode)) return true;
  char Name[96];
  snprintf(Name, sizeof Name, "%s/Boot%04X-%s", kEfivarsPath, (unsigned)N, kGlobalGuidText);
  return stat(Name, &St) == 0;
}

std::string BootOrderRefusal(const Current &C, const Value &V) {
  std::vector<std::string> Missing;
  for (uint64_t N : V.numbers) {
    Value One;
    One.numbers.push_back(N);
    if (!OptionExists(C, N)) Missing.push_back(ValueText(Kind::BootOrder, false, One));
  }
  if (Missing.empty()) return "";
  return "boot options that exist; " + Joined(Missing, " ") + (Missing.size() == 1 ? " does" : " do") + " not";
}

void SortByLine(std::vector<Problem> &Problems) {
  std::stable_sort(Problems.begin(), Problems.end(),
                   [](const Problem &A, const Problem &B) { return A.setting->line < B.setting->line; });
}

} // namespace

void RefuseInvalid(Plan &P, const std::map<std::string, Current> &Now, const std::map<std::string, Allowed> *Items) {
  std::vector<Change> Kept;
  for (const Change &Ch : P.changes) {
    const Setting &S = *Ch.setting;
    auto It = Now.find(S.name);
    bool Found = It != Now.end() && It->second.found;
    Current C = Found ? It->second : Current();
    if (!Found) C.value.absent = true;
    std::string Refusal;
    if (S.kind == Kind::Item && Ch.list) {
      Refusal = ListRefusal(C, S.value);
    } else if (S.kind == Kind::Item && Items != nullptr) {
      auto A = Items->find(S.name);
      Allowed None;
      const Allowed &Item = A != Items->end() ? A->second : None;
      if (!Allows(Item, S.value.numbers[0])) Refusal = AllowedText(Item);
    } else if (S.kind == Kind::UefiGroupOrder || S.kind == Kind::LegacyGroupOrder) {
      Refusal = GroupRefusal(C, S.value);
    } else if (S.kind == Kind::PlatformLang) {
      Refusal = LanguageRefusal(C, S.value);
    } else if (S.kind == Kind::BootOrder) {
      Refusal = BootOrderRefusal(C, S.value);
    }
    if (Refusal.empty())
      Kept.push_back(Ch);
    else
      P.refused.push_back({&S, ValueText(S.kind, Ch.list, S.value), Refusal});
  }
  P.changes = Kept;
  SortByLine(P.refused);
}

void RefuseWritten(Plan &P, const std::string &WriteOutput) {
  // Each line once: "Set Name = 0x..." names the item it refuses.
  std::map<std::string, Allowed> Refused;
  for (std::string_view View : kellines::Pieces(WriteOutput, '\n')) {
    const std::string Line(View);
    size_t NameEnd = Line.find(" = ");
    if (Line.rfind("Set ", 0) != 0 || NameEnd == std::string::npos) continue;
    std::string Name = Line.substr(4, NameEnd - 4);
    Allowed A;
    if (ReadRefusal(Line, Name, A)) Refused.emplace(Name, A);
  }
  std::vector<Change> Kept;
  for (const Change &Ch : P.changes) {
    const Setting &S = *Ch.setting;
    auto It = S.kind == Kind::Item && !Ch.list ? Refused.find(S.name) : Refused.end();
    if (It == Refused.end())
      Kept.push_back(Ch);
    else
      P.refused.push_back({&S, ValueText(S.kind, Ch.list, S.value), AllowedText(It->second)});
  }
  P.changes = Kept;
  SortByLine(P.refused);
}

} // namespace kelapply
