// SPDX-License-Identifier: MIT
// The `items` part of a machine file written back. A machine file written by
// kelsim holds each item as the JSON library writes it: keys in byte order,
// no spaces. Such an item is written back the same from its typed form and
// the keys it had, so its source is kept only as those keys (a number); any
// other item keeps its whole source and is written from it.
#include <stdio.h>
#include <string.h>

#include "KelSmiFlashInfo.h"
#include "machine_codec.h"
#include "machine_items.h"
#include "machine_item_keys.h"

namespace kelsim {

using nlohmann::json;

static json CurrentValueJson(const Item &I) {
  if (!IsOrderedList(I)) return U64ToJson(I.value.empty() ? 0 : I.value[0]);
  json List = json::array();
  for (uint64_t V : I.value) List.push_back(U64ToJson(V));
  return List;
}

// An item made in code has no source; its raw record says everything the
// firmware serves but the option texts.
static json RecordFormJson(const Item &I) {
  json Values = json::array();
  for (uint64_t V : I.values) Values.push_back(U64ToJson(V));
  json J = {{"name", I.name}, {"record", {{"opcode", I.opcode}, {"dataType", I.dataType}, {"values", Values}}}};
  if (!I.text.empty()) J["text"] = I.text;
  return J;
}

static const struct {
  const char *key;
  unsigned bit;
} kKeys[] = {{"name", kKeyName},   {"text", kKeyText},       {"kind", kKeyKind},
             {"width", kKeyWidth}, {"default", kKeyDefault}, {"min", kKeyMin},
             {"max", kKeyMax},     {"options", kKeyOptions}, {"record", kKeyRecord}};

static unsigned KeysOf(JsonValue J) {
  unsigned Keys = kItemKeysMark;
  JsonValue Kind, Record;
  // One pass over the members: this runs for every item of a catalogue.
  for (JsonValue M = J.first(); M.valid(); M = M.next()) {
    std::string_view Key = M.key();
    for (const auto &K : kKeys)
      if (Key == K.key) Keys |= K.bit;
    if (Key == "kind") Kind = M;
    if (Key == "record") Record = M;
  }
  if (Kind.valid() && !Kind.is_string()) Keys |= kKindNumber;
  if (Record.valid()) {
    if (Record.contains("opcode")) Keys |= kKeyOpcode;
    if (Record.contains("dataType")) Keys |= kKeyDataType;
    if (Record.contains("values")) Keys |= kKeyValues;
  }
  return Keys;
}

namespace {

// Where an item's text goes: onto a string, or against the text the file
// had, compared as it comes with no copy made.
class TextSink {
public:
  // Out grows ahead of what is put, a piece at a time, and is cut back to
  // what was put when the sink goes: most pieces are a few bytes, each too
  // few for a call of append.
  explicit TextSink(std::string &Out) : out_(&Out), used_(Out.size()) { out_->resize(used_ + 256); }
  explicit TextSink(std::string_view Expected) : expected_(Expected) {}
  ~TextSink() {
    if (out_ != nullptr) out_->resize(used_);
  }
  TextSink(const TextSink &) = delete;
  TextSink &operator=(const TextSink &) = delete;
  void Put(const char *Text, size_t Length) {
    if (out_ != nullptr) {
      if (out_->size() - used_ < Length) out_->resize(2 * out_->size() + Length);
      memcpy(&(*out_)[used_], Text, Length);
      used_ += Length;
      return;
    }
    if (!same_ || expected_.size() - at_ < Length) {
      same_ = false;
      return;
    }
    // Most pieces are a few bytes, too few for a call of memcmp.
    const char *Expected = expected_.data() + at_;
    for (size_t K = 0; K < Length; K++) {
      if (Expected[K] != Text[K]) {
        same_ = false;
        return;
      }
    }
    at_ += Length;
  }
  void Put(std::string_view Text) { Put(Text.data(), Text.size()); }
  void Put(char C) { Put(&C, 1); }
  bool Same() const { return same_ && at_ == expected_.size(); }

private:
  std::string *out_ = nullptr;
  size_t used_ = 0;
  std::string_view expected_;
  size_t at_ = 0;
  bool same_ = true;
};

} // namespace

// As the JSON library escapes a string it writes.
static void PutString(std::string_view Text, TextSink &Out) {
  Out.Put('"');
  size_t Plain = 0; // the common case: nothing to escape
  while (Plain < Text.size() && (unsigned char)Text[Plain] >= 0x20 && Text[Plain] != '"' && Text[Plain] != '\\')
    Plain++;
  Out.Put(Text.data(), Plain);
  for (unsigned char C : Text.substr(Plain)) {
    switch (C) {
    case '"': Out.Put("\\\""); break;
    case '\\': Out.Put("\\\\"); break;
    case '\b': Out.Put("\\b"); break;
    case '\f': Out.Put("\\f"); break;
    case '\n': Out.Put("\\n"); break;
    case '\r': Out.Put("\\r"); break;
    case '\t': Out.Put("\\t"); break;
    default:
      if (C < 0x20) {
        char Code[8];
        snprintf(Code, sizeof Code, "\\u%04x", C);
        Out.Put(Code);
      } else {
        Out.Put((char)C);
      }
    }
  }
  Out.Put('"');
}

static void PutNumber(uint64_t Value, TextSink &Out) {
  char Text[24];
  if (Value > kJsonExactLimit) {
    snprintf(Text, sizeof Text, "\"0x%llX\"", (unsigned long long)Value);
    Out.Put(Text);
    return;
  }
  char *End = Text + sizeof Text, *P = End;
  do {
    *--P = (char)('0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  Out.Put(P, (size_t)(End - P));
}

template <size_t N> static void PutKey(const char (&Key)[N], bool &First, TextSink &Out) {
  Out.Put(First ? "\"" : ",\"", First ? 1 : 2);
  Out.Put(Key, N - 1);
  Out.Put("\":");
  First = false;
}

static void PutNumbers(const uint64_t *Values, size_t Count, TextSink &Out) {
  Out.Put('[');
  for (size_t K = 0; K < Count; K++) {
    if (K) Out.Put(',');
    PutNumber(Values[K], Out);
  }
  Out.Put(']');
}

static void PutOptions(const Item &I, TextSink &Out) {
  bool WithTexts = HasOptionTexts(I);
  Out.Put('[');
  for (size_t K = 1; K < I.values.size(); K++) {
    if (K > 1) Out.Put(',');
    if (!WithTexts) {
      PutNumber(I.values[K], Out);
      continue;
    }
    Out.Put("{\"text\":");
    PutString(K - 1 < I.optionStrings.size() ? std::string_view(I.optionStrings[K - 1]) : std::string_view(), Out);
    Out.Put(",\"value\":");
    PutNumber(I.values[K], Out);
    Out.Put('}');
  }
  Out.Put(']');
}

static void PutValue(const Item &I, TextSink &Out) {
  if (IsOrderedList(I))
    PutNumbers(I.value.data(), I.value.size(), Out);
  else
    PutNumber(I.value.empty() ? 0 : I.value[0], Out);
}

static void PutRecord(const Item &I, unsigned Keys, TextSink &Out) {
  bool First = true;
  Out.Put('{');
  if (Keys & kKeyDataType) PutKey("dataType", First, Out), PutNumber(I.dataType, Out);
  if (Keys & kKeyOpcode) PutKey("opcode", First, Out), PutNumber(I.opcode, Out);
  if (Keys & kKeyValues) PutKey("values", First, Out), PutNumbers(I.values.data(), I.values.size(), Out);
  Out.Put('}');
}

// The keys in byte order: default kind max min name options record text
// value width.
static void PutItemFromKeys(const Item &I, unsigned Keys, TextSink &Out) {
  bool Numeric = I.opcode == OPTION_OPCODE_NUMERIC && !(Keys & kKeyRecord);
  const char *Kind = ItemKindName(I.opcode);
  bool First = true;
  Out.Put('{');
  if (Keys & kKeyDefault) PutKey("default", First, Out), PutNumber(I.values.empty() ? 0 : I.values[0], Out);
  if (Keys & kKeyKind) {
    PutKey("kind", First, Out);
    if ((Keys & kKindNumber) || Kind == nullptr)
      PutNumber(I.opcode, Out);
    else
      PutString(Kind, Out);
  }
  if ((Keys & kKeyMax) && Numeric && I.values.size() > 2) PutKey("max", First, Out), PutNumber(I.values[2], Out);
  if ((Keys & kKeyMin) && Numeric && I.values.size() > 1) PutKey("min", First, Out), PutNumber(I.values[1], Out);
  if (Keys & kKeyName) PutKey("name", First, Out), PutString(I.name, Out);
  if (Keys & kKeyOptions) PutKey("options", First, Out), PutOptions(I, Out);
  if (Keys & kKeyRecord) PutKey("record", First, Out), PutRecord(I, Keys, Out);
  if (Keys & kKeyText) PutKey("text", First, Out), PutString(I.text, Out);
  PutKey("value", First, Out);
  PutValue(I, Out);
  if (Keys & kKeyWidth) PutKey("width", First, Out), PutNumber(1u << (I.dataType & 3), Out);
  Out.Put('}');
}

static bool KeptAsKeys(const Item &I) {
  return I.source.is_number_unsigned() && (I.source.get<uint64_t>() & kItemKeysMark);
}

void KeepItemSource(JsonValue J, std::string_view Text, Item &I) {
  unsigned Keys = KeysOf(J);
  TextSink Again(Text);
  PutItemFromKeys(I, Keys, Again);
  if (Again.Same())
    I.source = Keys;
  else
    I.source = J.ToJson();
}

void SetItemKeys(Item &I, std::initializer_list<std::string_view> Keys) {
  unsigned Bits = kItemKeysMark;
  for (std::string_view Key : Keys)
    for (const auto &K : kKeys)
      if (Key == K.key) Bits |= K.bit;
  if ((Bits & kKeyKind) && ItemKindName(I.opcode) == nullptr) Bits |= kKindNumber;
  I.source = Bits;
}

json ItemToJson(const Item &I) {
  if (KeptAsKeys(I)) {
    std::string Text;
    PutItemText(I, Text);
    return json::parse(Text);
  }
  json J = I.source.is_object() ? I.source : RecordFormJson(I);
  J["value"] = CurrentValueJson(I);
  return J;
}

void PutItemText(const Item &I, std::string &Out) {
  if (KeptAsKeys(I)) {
    TextSink Sink(Out);
    return PutItemFromKeys(I, (unsigned)I.source.get<uint64_t>(), Sink);
  }
  Out += ItemToJson(I).dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace kelsim
