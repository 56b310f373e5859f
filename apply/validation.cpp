// SPDX-License-Identifier: MIT
// What KelCfg's own validation would refuse, judged before anything is
// written: item values against the allowed values `KelCfg -r` prints,
// ordered lists, group orders and the language as KelCfg checks them.
#include <algorithm>
#include <set>

#include "lines/boot_groups.h"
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

std::string LanguageRefusal(const Current &C, const Value &V) {
  if (std::find(C.codes.begin(), C.codes.end(), V.words[0]) != C.codes.end()) return "";
  return C.codes.empty() ? "none; the firmware offers no languages" : Joined(C.codes, " ");
}

} // namespace

void RefuseInvalid(Plan &P, const std::map<std::string, Current> &Now, const std::map<std::string, Allowed> &Items) {
  std::vector<Change> Kept;
  for (const Change &Ch : P.changes) {
    const Setting &S = *Ch.setting;
    auto It = Now.find(S.name);
    Current C = It != Now.end() ? It->second : Current();
    std::string Refusal;
    if (S.kind == Kind::Item && Ch.list) {
      Refusal = ListRefusal(C, S.value);
    } else if (S.kind == Kind::Item) {
      auto A = Items.find(S.name);
      Allowed None;
      const Allowed &Item = A != Items.end() ? A->second : None;
      if (!Allows(Item, S.value.numbers[0])) Refusal = AllowedText(Item);
    } else if (S.kind == Kind::UefiGroupOrder || S.kind == Kind::LegacyGroupOrder) {
      Refusal = GroupRefusal(C, S.value);
    } else if (S.kind == Kind::PlatformLang) {
      Refusal = LanguageRefusal(C, S.value);
    }
    if (Refusal.empty()) Kept.push_back(Ch);
    else P.refused.push_back({&S, ValueText(S.kind, Ch.list, S.value), Refusal});
  }
  P.changes = Kept;
}

} // namespace kelapply
