// SPDX-License-Identifier: MIT
// A boot order change is shown whole: the entries KelCfg keeps unseen (hidden
// or inactive options the new order does not name) stay after the named
// ones, so the order after the write holds them too.
#include "change_record.h"

#include "lines/numbers.h"

namespace kelapply {

using kellines::BootOptionText;
using nlohmann::json;

namespace {

// The boot order KelCfg leaves for the named entries: each named one as
// the current order describes it, then the current kept entries it does
// not name, in their order.
BootEntries BootOrderAfter(const Value &Before, const Value &Named) {
  BootEntries After;
  const std::vector<BootEntry> *Now = Before.boot ? &Before.boot->entries : nullptr;
  for (uint64_t N : Named.numbers) {
    BootEntry E{(unsigned)N, std::nullopt, false};
    if (Now)
      for (const BootEntry &Known : *Now)
        if (Known.number == N) {
          E = Known;
          break;
        }
    After.entries.push_back(E);
  }
  After.keptKnown = Before.boot && Before.boot->keptKnown;
  if (!After.keptKnown) return After;
  for (const BootEntry &E : *Now) {
    bool NamedToo = false;
    for (uint64_t N : Named.numbers) NamedToo = NamedToo || N == E.number;
    if (E.kept && !NamedToo) After.entries.push_back(E);
  }
  return After;
}

BootEntries Entries(const Value &V) {
  if (V.boot) return *V.boot;
  BootEntries Listed;
  for (uint64_t N : V.numbers) Listed.entries.push_back({(unsigned)N, std::nullopt, false});
  return Listed;
}

json EntriesJson(const BootEntries &Order) {
  json List = json::array();
  for (const BootEntry &E : Order.entries)
    List.push_back({{"number", BootOptionText(E.number)},
                    {"description", E.description ? json(*E.description) : json()},
                    {"kept", E.kept}});
  return List;
}

std::string EntriesText(const BootEntries &Order) {
  std::string Text;
  for (const BootEntry &E : Order.entries)
    Text += (Text.empty() ? "" : " ") + BootOptionText(E.number) + (E.kept ? "(kept)" : "");
  return Text;
}

json ValueJson(Kind K, bool List, const Value &V) {
  if (V.absent) return nullptr;
  switch (K) {
  case Kind::Item: return List ? json(V.numbers) : json(V.numbers.empty() ? 0 : V.numbers[0]);
  case Kind::PlatformLang: return V.words.empty() ? json() : json(V.words[0]);
  case Kind::BootOrder: return EntriesJson(Entries(V));
  default: return V.words;
  }
}

} // namespace

json ChangeJson(const Change &C) {
  const Setting &S = *C.setting;
  json After =
      S.kind == Kind::BootOrder ? EntriesJson(BootOrderAfter(C.before, S.value)) : ValueJson(S.kind, C.list, S.value);
  return {{"kind", S.kind == Kind::Item ? "item" : "variable"},
          {"name", S.name},
          {"line", S.line},
          {"before", ValueJson(S.kind, C.list, C.before)},
          {"after", After}};
}

std::string ChangeText(const Change &C) {
  const Setting &S = *C.setting;
  if (S.kind == Kind::BootOrder && !C.before.absent && C.before.boot && C.before.boot->keptKnown)
    return S.name + ": " + EntriesText(*C.before.boot) + " -> " + EntriesText(BootOrderAfter(C.before, S.value));
  return S.name + ": " + ValueText(S.kind, C.list, C.before) + " -> " + ValueText(S.kind, C.list, S.value);
}

} // namespace kelapply
