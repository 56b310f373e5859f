// SPDX-License-Identifier: MIT
// An item as kelsim writes it, read from the stream straight into its typed
// form: keys in byte order, no spaces, strings of printable ASCII, numbers in
// plain decimal (above 2^53 as "0x" strings), one of the four kinds by name.
// Text of that form is what machine_items_text.cpp writes back from the
// typed item and its keys, so the item keeps only its keys, as the element
// parser would have it keep. An item without its value (a profile's, say) is
// written back with it, as the element parser would write it back from its
// whole source. Anything else, and any item the element parser would
// refuse, is left to that parser, which reads it again from the start and
// names the problem.
#include <string.h>

#include "KelSmiFlashInfo.h"
#include "json_reader_stream.h"
#include "machine_codec.h"
#include "machine_item_keys.h"
#include "machine_items.h"

namespace kelsim {

namespace {

// The keys in the order in which kelsim writes them.
enum Key { kDefault, kKind, kMax, kMin, kName, kOptions, kText, kValue, kWidth, kKeyCount };
const char *const kKeyNames[kKeyCount] = {"default", "kind", "max",   "min",  "name",
                                          "options", "text", "value", "width"};
const unsigned kKeyBits[kKeyCount] = {kKeyDefault, kKeyKind, kKeyMax, kKeyMin,  kKeyName,
                                      kKeyOptions, kKeyText, 0,       kKeyWidth};

// What the text says, before the width that comes last lets it be checked.
// One is kept for each reading thread, its lists reused item after item, so
// that the item gets lists of the size they need and no more.
struct PlainItem {
  void Clear() {
    seen = 0;
    defaultValue = min = max = value = 0;
    width = 1;
    options.clear();
    list.clear();
    texts = 0;
  }
  unsigned seen; // 1 << Key of each key read
  uint64_t defaultValue, min, max, width, value;
  std::vector<uint64_t> options, list;
  std::vector<std::string> optionTexts; // the first `texts` of them
  size_t texts;
};

bool ReadKind(JsonStream &S, Item &I) {
  std::string Name;
  if (!S.PlainString(Name)) return false;
  for (const ItemKind &K : kItemKinds) {
    if (Name == K.name) {
      I.opcode = K.opcode;
      return true;
    }
  }
  return false;
}

// [N,N,...] or [{"text":T,"value":N},...].
bool ReadOptions(JsonStream &S, bool WithTexts, PlainItem &P) {
  if (!S.Take("[")) return false;
  if (S.Take("]")) return true;
  do {
    uint64_t Value = 0;
    if (WithTexts) {
      if (P.texts == P.optionTexts.size()) P.optionTexts.emplace_back();
      std::string &Text = P.optionTexts[P.texts++];
      Text.clear();
      if (!S.Take("{\"text\":") || !S.PlainString(Text) || !S.Take(",\"value\":") || !S.PlainNumber(~0ULL, Value) ||
          !S.Take("}"))
        return false;
    } else if (!S.PlainNumber(~0ULL, Value)) {
      return false;
    }
    if (P.options.size() == kMaxOptions) return false;
    P.options.push_back(Value);
  } while (S.Take(","));
  return S.Take("]");
}

bool ReadList(JsonStream &S, std::vector<uint64_t> &Out) {
  if (!S.Take("[")) return false;
  if (S.Take("]")) return true;
  do {
    uint64_t Value = 0;
    if (Out.size() == kMaxOptions || !S.PlainNumber(~0ULL, Value)) return false;
    Out.push_back(Value);
  } while (S.Take(","));
  return S.Take("]");
}

bool ReadMember(JsonStream &S, Key K, PlainItem &P, Item &I) {
  switch (K) {
  case kDefault: return S.PlainNumber(~0ULL, P.defaultValue);
  case kKind: return ReadKind(S, I);
  case kMax: return S.PlainNumber(~0ULL, P.max);
  case kMin: return S.PlainNumber(~0ULL, P.min);
  case kName: return S.PlainString(I.name);
  // The kind comes before the options and the value, which depend on it.
  case kOptions: return (P.seen & 1u << kKind) && ReadOptions(S, HasOptionTexts(I), P);
  case kText: return S.PlainString(I.text);
  case kValue:
    return (P.seen & 1u << kKind) && (IsOrderedList(I) ? ReadList(S, P.list) : S.PlainNumber(~0ULL, P.value));
  case kWidth: return S.PlainNumber(8, P.width);
  case kKeyCount: break;
  }
  return false;
}

// "KEY": of the keys, after the last one read.
bool ReadKey(JsonStream &S, int After, Key &Out) {
  for (int K = After + 1; K < kKeyCount; K++) {
    size_t Length = strlen(kKeyNames[K]);
    char Head[16] = "\"";
    memcpy(Head + 1, kKeyNames[K], Length);
    memcpy(Head + 1 + Length, "\":", 2);
    if (S.Take(std::string_view(Head, Length + 3))) {
      Out = (Key)K;
      return true;
    }
  }
  return false;
}

bool Within(const std::vector<uint64_t> &Values, uint64_t Max) {
  for (uint64_t V : Values)
    if (V > Max) return false;
  return true;
}

// The typed item, where the element parser would take the item as it is.
bool Finish(const PlainItem &P, Item &I) {
  auto Has = [&](Key K) { return (P.seen & 1u << K) != 0; };
  if (!Has(kKind) || I.name.size() > kMaxNameBytes) return false;
  if (P.width != 1 && P.width != 2 && P.width != 4 && P.width != 8) return false;
  I.dataType = (uint8_t)(P.width == 1 ? 0 : P.width == 2 ? 1 : P.width == 4 ? 2 : 3);
  uint64_t Mask = WidthMask(I.dataType);
  if (P.defaultValue > Mask) return false;
  bool Numeric = I.opcode == OPTION_OPCODE_NUMERIC;
  I.values.reserve(Numeric ? 3 : 1 + P.options.size());
  I.values.push_back(P.defaultValue);
  if (Numeric) {
    if (Has(kOptions)) return false;
    uint64_t Max = Has(kMax) ? P.max : Mask;
    if (P.min > Mask || Max > Mask) return false;
    I.values.push_back(P.min);
    I.values.push_back(Max);
  } else {
    if (Has(kMin) || Has(kMax) || !Within(P.options, Mask)) return false;
    I.values.insert(I.values.end(), P.options.begin(), P.options.end());
    I.optionStrings.assign(P.optionTexts.begin(), P.optionTexts.begin() + (ptrdiff_t)P.texts);
  }
  // Without a value the item has its default: the first value, or the
  // options in their order.
  if (!IsOrderedList(I)) {
    uint64_t Value = Has(kValue) ? P.value : P.defaultValue;
    if (Value > Mask) return false;
    I.value.assign(1, Value);
    return true;
  }
  if (!Has(kValue)) {
    I.value = P.options;
    return true;
  }
  if (P.list.size() != P.options.size() || !Within(P.list, Mask)) return false;
  I.value = P.list;
  return true;
}

} // namespace

bool ReadPlainItem(JsonStream &S, Item &I, unsigned &Keys) {
  static thread_local PlainItem P;
  P.Clear();
  if (!S.Take("{")) return false;
  int Last = -1;
  do {
    Key K;
    if (!ReadKey(S, Last, K) || !ReadMember(S, K, P, I)) return false;
    P.seen |= 1u << K;
    Last = K;
  } while (S.Take(","));
  if (!S.Take("}") || !Finish(P, I)) return false;
  Keys = kItemKeysMark;
  for (int K = 0; K < kKeyCount; K++)
    if (P.seen & 1u << K) Keys |= kKeyBits[K];
  return true;
}

} // namespace kelsim
