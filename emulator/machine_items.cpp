// SPDX-License-Identifier: MIT
// The `items` part of a machine file: each setup item's option record, texts
// and current value.
#include "machine_items.h"

#include <algorithm>

#include "KelSmiFlashInfo.h"
#include "machine_codec.h"

namespace kelsim {

static bool ParseText(JsonReader &R, JsonValue J, const std::string &Path, const char *Key, std::string &Out) {
  if (!R.String(J, Path, Key, Out)) return false;
  if (Out.find('\0') != std::string::npos) return R.Fail(JsonPath(Path, Key), "must not hold a NUL character");
  return true;
}

const ItemKind kItemKinds[4] = {{"oneof", OPTION_OPCODE_ONE_OF},
                                {"checkbox", OPTION_OPCODE_CHECKBOX},
                                {"numeric", OPTION_OPCODE_NUMERIC},
                                {"orderedlist", OPTION_OPCODE_ORDERED_LIST}};

const char *ItemKindName(uint8_t Opcode) {
  for (const ItemKind &K : kItemKinds)
    if (K.opcode == Opcode) return K.name;
  return nullptr;
}

static bool ParseKind(JsonReader &R, JsonValue J, const std::string &Path, uint8_t &Opcode) {
  JsonValue It = J.find("kind");
  if (!It.valid()) return true;
  if (It.is_string()) {
    for (const ItemKind &K : kItemKinds) {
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

} // namespace kelsim
