// SPDX-License-Identifier: MIT
#include "setting.h"

#include "lines/numbers.h"

namespace kelapply {

using kellines::BootOptionText;
using kellines::HexText;

// Maps the special line names to kinds and back, and prints and compares values according to their
// kind. KindOf searches through KindName, so a new special kind needs a case here and a place in
// KindOf's list.
const char *KindName(Kind K) {
  switch (K) {
  case Kind::BootOrder: return "BootOrder";
  case Kind::UefiGroupOrder: return "UefiBootGroupOrder";
  case Kind::LegacyGroupOrder: return "LegacyBootGroupOrder";
  case Kind::PlatformLang: return "PlatformLang";
  case Kind::Item: break;
  }
  return "";
}

Kind KindOf(const std::string &Name) {
  for (Kind K : {Kind::BootOrder, Kind::UefiGroupOrder, Kind::LegacyGroupOrder, Kind::PlatformLang})
    if (Name == KindName(K)) return K;
  return Kind::Item;
}

std::string ValueText(Kind K, bool List, const Value &V) {
  if (V.absent) return "(absent)";
  std::string Text;
  if (K == Kind::Item || K == Kind::BootOrder) {
    for (uint64_t N : V.numbers) {
      if (!Text.empty()) Text += ' ';
      Text += K == Kind::BootOrder ? BootOptionText(N) : HexText(N);
    }
    // An empty ordered list stays an empty text; only a plain item without a value gets this word.
    if (K == Kind::Item && !List && V.numbers.empty()) Text = "(none)";
    return Text;
  }
  for (const std::string &W : V.words) {
    if (!Text.empty()) Text += ' ';
    Text += W;
  }
  return Text;
}

bool SameValue(Kind K, const Value &A, const Value &B) {
  // Two absent values are equal, but absent differs from present and empty. Below, order counts: 1
  // 2 is not 2 1.
  if (A.absent || B.absent) return A.absent == B.absent;
  if (K == Kind::Item || K == Kind::BootOrder) return A.numbers == B.numbers;
  return A.words == B.words;
}

} // namespace kelapply
