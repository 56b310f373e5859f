// SPDX-License-Identifier: MIT
// The `items` part of a machine file: each setup item's option record, texts
// and current value.
#include "machine_items.h"

#include <stdio.h>

#include <algorithm>

#include "KelSmiFlashInfo.h"
#include "machine_codec.h"

namespace kelsim {

using nlohmann::json;

static bool ParseText(JsonReader &R, JsonValue J, const std::string &Path, const char *Key, std::string &Out) {
  if (!R.String(J, Path, Key, Out)) return false;
  if (Out.find('\0') != std::string::npos) return R.Fail(JsonPath(Path, Key), "must not hold a NUL character");
  return true;
}

static bool ParseKind(JsonReader &R, JsonValue J, const std::string &Path, uint8_t &Opcode) {
  JsonValue It = J.find("kind");
  if (!It.valid()) return true;
  static const struct {
    const char *name;
    uint8_t opcode;
  } kKinds[] = {{"oneof", OPTION_OPCODE_ONE_OF},
                {"checkbox", OPTION_OPCODE_CHECKBOX},
                {"numeric", OPTION_OPCODE_NUMERIC},
                {"orderedlist", OPTION_OPCODE_ORDERED_LIST}};
  if (It.is_string()) {
    for (const auto &K : kKinds) {
      if (It.str() == K.name) {
        Opcode = K.opcode;
        return true;
      }
    }
    return R.Fail(JsonPath(Path, "kind"), "must be oneof, checkbox, numeric, orderedlist or an opcode number");
  }
  uint64_t Value = 0;
  if (!R.NumberAt(It, JsonPath(Path, "kind"), 0xFF, Value)) return false;
  Opcode = (uint8_t)Value;
  return true;
}

static bool ParseWidth(JsonReader &R, JsonValue J, const std::string &Path, uint8_t &DataType) {
  uint64_t Width = 1;
  if (!R.Number(J, Path, "width", ~0ULL, Width)) return false;
  for (uint8_t T = 0; T <= 3; T++) {
    if (Width == (1u << T)) {
      DataType = T;
      return true;
    }
  }
  return R.Fail(JsonPath(Path, "width"), "must be 1, 2, 4 or 8");
}

// One option: {"value", "text"}, or for kinds without texts also a bare number.
static bool ParseOption(JsonReader &R, JsonValue J, const std::string &Path, bool WithTexts, Item &I) {
  uint64_t Value = 0;
  if (!WithTexts && !J.is_object()) {
    if (!R.NumberAt(J, Path, WidthMask(I.dataType), Value)) return false;
    I.values.push_back(Value);
    return true;
  }
  if (!R.Object(J, Path, {"value", "text"})) return false;
  std::string Text;
  if (!R.Number(J, Path, "value", WidthMask(I.dataType), Value) || !ParseText(R, J, Path, "text", Text)) return false;
  I.values.push_back(Value);
  if (WithTexts) I.optionStrings.push_back(Text);
  return true;
}

// The usual option, a plain number or {"text", "value"} with both, read
// without building its path, which only a problem needs. False, with I as
// it was, for anything else.
static bool PlainOption(JsonValue J, bool WithTexts, Item &I) {
  uint64_t Max = std::min(WidthMask(I.dataType), kJsonExactLimit);
  if (!WithTexts) {
    if (J.type() != JsonType::Unsigned || J.unsigned_value() > Max) return false;
    I.values.push_back(J.unsigned_value());
    return true;
  }
  if (!J.is_object() || J.size() != 2) return false;
  JsonValue Text = J.first(), Value = Text.next();
  if (Text.key() != "text") std::swap(Text, Value);
  if (Text.key() != "text" || Value.key() != "value" || !Text.is_string() || Value.type() != JsonType::Unsigned ||
      Value.unsigned_value() > Max || Text.str().find('\0') != std::string_view::npos)
    return false;
  I.values.push_back(Value.unsigned_value());
  I.optionStrings.emplace_back(Text.str());
  return true;
}

static bool ParseOptions(JsonReader &R, JsonValue J, const std::string &Path, Item &I) {
  JsonValue It = J.find("options");
  if (!It.valid()) return true;
  // Built only for a problem: most items have options, few have problems.
  auto OptionsPath = [&]() { return JsonPath(Path, "options"); };
  if (I.opcode == OPTION_OPCODE_NUMERIC) return R.Fail(OptionsPath(), "a numeric item takes min and max, not options");
  if (!It.is_array()) return R.Array(It, OptionsPath());
  if (It.size() > kMaxOptions) return R.Fail(OptionsPath(), "an item has at most 254 options");
  bool WithTexts = HasOptionTexts(I);
  I.values.reserve(I.values.size() + It.size());
  if (WithTexts) I.optionStrings.reserve(It.size());
  size_t K = 0;
  for (JsonValue E = It.first(); E.valid(); E = E.next(), K++)
    if (!PlainOption(E, WithTexts, I) && !ParseOption(R, E, JsonPath(OptionsPath(), K), WithTexts, I)) return false;
  return true;
}

static bool ParseHighLevel(JsonReader &R, JsonValue J, const std::string &Path, Item &I) {
  if (!ParseKind(R, J, Path, I.opcode) || !ParseWidth(R, J, Path, I.dataType)) return false;
  uint64_t Max = WidthMask(I.dataType);
  uint64_t Default = 0;
  if (!R.Number(J, Path, "default", Max, Default)) return false;
  I.values.push_back(Default);
  if (I.opcode != OPTION_OPCODE_NUMERIC) {
    for (const char *Key : {"min", "max"})
      if (J.contains(Key)) return R.Fail(JsonPath(Path, Key), "only a numeric item has min and max");
    return ParseOptions(R, J, Path, I);
  }
  uint64_t Min = 0;
  if (!R.Number(J, Path, "min", Max, Min) || !R.Number(J, Path, "max", Max, Max)) return false;
  I.values.push_back(Min);
  I.values.push_back(Max);
  return ParseOptions(R, J, Path, I);
}

static bool ParseRecord(JsonReader &R, JsonValue J, const std::string &Path, Item &I) {
  for (const char *Key : {"kind", "width", "default", "options", "min", "max"})
    if (J.contains(Key)) return R.Fail(JsonPath(Path, Key), "cannot be combined with \"record\"");
  std::string RecordPath = JsonPath(Path, "record");
  JsonValue Record = J.find("record");
  if (!R.Object(Record, RecordPath, {"opcode", "dataType", "values"}) ||
      !R.Narrow(Record, RecordPath, "opcode", 0xFF, I.opcode) ||
      !R.Narrow(Record, RecordPath, "dataType", 0xFF, I.dataType))
    return false;
  JsonValue It = Record.find("values");
  if (!It.valid()) return true;
  std::string ValuesPath = JsonPath(RecordPath, "values");
  if (!R.Array(It, ValuesPath)) return false;
  if (It.size() > kMaxRecordValues) return R.Fail(ValuesPath, "a record holds at most 255 values");
  I.values.reserve(It.size());
  size_t K = 0;
  for (JsonValue E = It.first(); E.valid(); E = E.next(), K++) {
    uint64_t Value = 0;
    if (!R.NumberAt(E, JsonPath(ValuesPath, K), WidthMask(I.dataType), Value)) return false;
    I.values.push_back(Value);
  }
  return true;
}

static bool ParseOrderedValue(JsonReader &R, JsonValue J, const std::string &Path, Item &I) {
  uint32_t Elements = ElementCount(I);
  JsonValue It = J.find("value");
  if (!It.valid()) {
    if (!I.values.empty()) I.value.assign(I.values.begin() + 1, I.values.end());
    return true;
  }
  std::string ValuePath = JsonPath(Path, "value");
  if (!R.Array(It, ValuePath)) return false;
  if (It.size() != Elements)
    return R.Fail(ValuePath, "must list " + std::to_string(Elements) + " elements, one per option");
  I.value.reserve(Elements);
  size_t K = 0;
  for (JsonValue E = It.first(); E.valid(); E = E.next(), K++) {
    uint64_t Value = 0;
    if (!R.NumberAt(E, JsonPath(ValuePath, K), WidthMask(I.dataType), Value)) return false;
    I.value.push_back(Value);
  }
  return true;
}

static bool ParseValue(JsonReader &R, JsonValue J, const std::string &Path, Item &I) {
  if (IsOrderedList(I)) return ParseOrderedValue(R, J, Path, I);
  uint64_t Value = I.values.empty() ? 0 : I.values[0];
  if (!R.Number(J, Path, "value", WidthMask(I.dataType), Value)) return false;
  I.value.assign(1, Value);
  return true;
}

bool ParseItem(JsonReader &R, JsonValue J, const std::string &Path, Item &I) {
  if (!R.Object(J, Path, {"name", "text", "kind", "width", "default", "options", "min", "max", "value", "record"}) ||
      !ParseText(R, J, Path, "name", I.name) || !ParseText(R, J, Path, "text", I.text))
    return false;
  if (I.name.size() > kMaxNameBytes) return R.Fail(JsonPath(Path, "name"), "is longer than 63 bytes");
  bool Ok = J.contains("record") ? ParseRecord(R, J, Path, I) : ParseHighLevel(R, J, Path, I);
  return Ok && ParseValue(R, J, Path, I);
}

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

// --- an item's text without its source ---
//
// A machine file written by kelsim holds each item as the JSON library writes
// it: keys in byte order, no spaces. Such an item is written back the same
// from its typed form and the keys it had, so its source is kept only as
// those keys (a number); any other item keeps its whole source.

enum ItemKeys : unsigned {
  kKeyName = 1u << 0, kKeyText = 1u << 1, kKeyKind = 1u << 2, kKindNumber = 1u << 3, kKeyWidth = 1u << 4,
  kKeyDefault = 1u << 5, kKeyMin = 1u << 6, kKeyMax = 1u << 7, kKeyOptions = 1u << 8, kKeyRecord = 1u << 9,
  kKeyOpcode = 1u << 10, kKeyDataType = 1u << 11, kKeyValues = 1u << 12, kItemKeysMark = 1u << 13
};

static unsigned KeysOf(JsonValue J) {
  static const struct {
    const char *key;
    unsigned bit;
  } kKeys[] = {{"name", kKeyName},       {"text", kKeyText}, {"kind", kKeyKind},       {"width", kKeyWidth},
               {"default", kKeyDefault}, {"min", kKeyMin},   {"max", kKeyMax},         {"options", kKeyOptions},
               {"record", kKeyRecord}};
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

// Where an item's text goes: onto a string, or against the text the file
// had, compared as it comes with no copy made.
class ItemSink {
public:
  explicit ItemSink(std::string &Out) : out_(&Out) {}
  explicit ItemSink(std::string_view Expected) : expected_(Expected) {}
  void Put(const char *Text, size_t Length) {
    if (out_ != nullptr) {
      out_->append(Text, Length);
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
  std::string_view expected_;
  size_t at_ = 0;
  bool same_ = true;
};

// As the JSON library escapes a string it writes.
static void PutString(std::string_view Text, ItemSink &Out) {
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

static void PutNumber(uint64_t Value, ItemSink &Out) {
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

template <size_t N> static void PutKey(const char (&Key)[N], bool &First, ItemSink &Out) {
  Out.Put(First ? "\"" : ",\"", First ? 1 : 2);
  Out.Put(Key, N - 1);
  Out.Put("\":");
  First = false;
}

static void PutNumbers(const uint64_t *Values, size_t Count, ItemSink &Out) {
  Out.Put('[');
  for (size_t K = 0; K < Count; K++) {
    if (K) Out.Put(',');
    PutNumber(Values[K], Out);
  }
  Out.Put(']');
}

static void PutOptions(const Item &I, ItemSink &Out) {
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

static void PutValue(const Item &I, ItemSink &Out) {
  if (IsOrderedList(I))
    PutNumbers(I.value.data(), I.value.size(), Out);
  else
    PutNumber(I.value.empty() ? 0 : I.value[0], Out);
}

static const char *KindName(uint8_t Opcode) {
  switch (Opcode) {
  case OPTION_OPCODE_ONE_OF: return "oneof";
  case OPTION_OPCODE_CHECKBOX: return "checkbox";
  case OPTION_OPCODE_NUMERIC: return "numeric";
  case OPTION_OPCODE_ORDERED_LIST: return "orderedlist";
  }
  return nullptr;
}

static void PutRecord(const Item &I, unsigned Keys, ItemSink &Out) {
  bool First = true;
  Out.Put('{');
  if (Keys & kKeyDataType) PutKey("dataType", First, Out), PutNumber(I.dataType, Out);
  if (Keys & kKeyOpcode) PutKey("opcode", First, Out), PutNumber(I.opcode, Out);
  if (Keys & kKeyValues) PutKey("values", First, Out), PutNumbers(I.values.data(), I.values.size(), Out);
  Out.Put('}');
}

// The keys in byte order: default kind max min name options record text
// value width.
static void PutItemFromKeys(const Item &I, unsigned Keys, ItemSink &Out) {
  bool Numeric = I.opcode == OPTION_OPCODE_NUMERIC && !(Keys & kKeyRecord);
  const char *Kind = KindName(I.opcode);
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
  ItemSink Again(Text);
  PutItemFromKeys(I, Keys, Again);
  if (Again.Same())
    I.source = Keys;
  else
    I.source = J.ToJson();
}

json ItemToJson(const Item &I) {
  if (KeptAsKeys(I)) {
    std::string Text;
    ItemSink Out(Text);
    PutItemFromKeys(I, (unsigned)I.source.get<uint64_t>(), Out);
    return json::parse(Text);
  }
  json J = I.source.is_object() ? I.source : RecordFormJson(I);
  J["value"] = CurrentValueJson(I);
  return J;
}

void PutItemText(const Item &I, std::string &Out) {
  if (KeptAsKeys(I)) {
    ItemSink Sink(Out);
    return PutItemFromKeys(I, (unsigned)I.source.get<uint64_t>(), Sink);
  }
  Out += ItemToJson(I).dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace kelsim
