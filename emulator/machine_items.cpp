// SPDX-License-Identifier: MIT
// The `items` part of a machine file: each setup item's option record, texts
// and current value.
#include "machine_items.h"

#include "KelSmiFlashInfo.h"
#include "machine_codec.h"

namespace kelsim {

using nlohmann::json;

// Converts each entry of the items list into an Item and back into JSON. An entry is written
// either as a raw record or in high-level keys, and both forms fill the same opcode, dataType and
// values, with the default at values[0]. ParseItem reads that description first and the current
// value last, because the value's shape, range and default all come from it. ItemToJson starts
// from the stored source and replaces only the current value, so the rest of the entry survives a
// save as it was written.
static bool ParseText(JsonReader &R, const json &J, const std::string &Path, const char *Key, std::string &Out) {
  if (!R.String(J, Path, Key, Out)) return false;
  if (Out.find('\0') != std::string::npos) return R.Fail(JsonPath(Path, Key), "must not hold a NUL character");
  return true;
}

static bool ParseKind(JsonReader &R, const json &J, const std::string &Path, uint8_t &Opcode) {
  auto It = J.find("kind");
  if (It == J.end()) return true;
  static const struct {
    const char *name;
    uint8_t opcode;
  } kKinds[] = {{"oneof", OPTION_OPCODE_ONE_OF},
                {"checkbox", OPTION_OPCODE_CHECKBOX},
                {"numeric", OPTION_OPCODE_NUMERIC},
                {"orderedlist", OPTION_OPCODE_ORDERED_LIST}};
  if (It->is_string()) {
    for (const auto &K : kKinds) {
      if (*It == K.name) {
        Opcode = K.opcode;
        return true;
      }
    }
    return R.Fail(JsonPath(Path, "kind"), "must be oneof, checkbox, numeric, orderedlist or an opcode number");
  }
  // A number is taken as the opcode itself, so kinds without a name in the table can still be
  // described, up to 0xFF.
  uint64_t Value = 0;
  if (!R.NumberAt(*It, JsonPath(Path, "kind"), 0xFF, Value)) return false;
  Opcode = (uint8_t)Value;
  return true;
}

static bool ParseWidth(JsonReader &R, const json &J, const std::string &Path, uint8_t &DataType) {
  uint64_t Width = 1;
  if (!R.Number(J, Path, "width", ~0ULL, Width)) return false;
  // DataType holds the power of two, not the byte count: a width of 4 equals 1 << 2 and is stored
  // as 2. Widths such as 3 match no step and fall through to the error.
  for (uint8_t T = 0; T <= 3; T++) {
    if (Width == (1u << T)) {
      DataType = T;
      return true;
    }
  }
  return R.Fail(JsonPath(Path, "width"), "must be 1, 2, 4 or 8");
}

// One option: {"value", "text"}, or for kinds without texts also a bare number.
static bool ParseOption(JsonReader &R, const json &J, const std::string &Path, bool WithTexts, Item &I) {
  uint64_t Value = 0;
  // For kinds with texts a bare number is not taken here; it goes on to the object check and fails
  // there.
  if (!WithTexts && !J.is_object()) {
    if (!R.NumberAt(J, Path, WidthMask(I.dataType), Value)) return false;
    I.values.push_back(Value);
    return true;
  }
  if (!R.Object(J, Path, {"value", "text"})) return false;
  std::string Text;
  if (!R.Number(J, Path, "value", WidthMask(I.dataType), Value) || !ParseText(R, J, Path, "text", Text)) return false;
  I.values.push_back(Value);
  // Only kinds with texts fill optionStrings, one string for each option and in the same order.
  // For other kinds a given text is still checked, then dropped.
  if (WithTexts) I.optionStrings.push_back(Text);
  return true;
}

static bool ParseOptions(JsonReader &R, const json &J, const std::string &Path, Item &I) {
  auto It = J.find("options");
  if (It == J.end()) return true;
  std::string OptionsPath = JsonPath(Path, "options");
  if (I.opcode == OPTION_OPCODE_NUMERIC) return R.Fail(OptionsPath, "a numeric item takes min and max, not options");
  if (!R.Array(*It, OptionsPath)) return false;
  if (It->size() > kMaxOptions) return R.Fail(OptionsPath, "an item has at most 254 options");
  // Depends on the opcode, so the kind must have been read before the options.
  bool WithTexts = HasOptionTexts(I);
  for (size_t K = 0; K < It->size(); K++)
    if (!ParseOption(R, (*It)[K], JsonPath(OptionsPath, K), WithTexts, I)) return false;
  return true;
}

static bool ParseHighLevel(JsonReader &R, const json &J, const std::string &Path, Item &I) {
  // Kind and width come first, since the width sets the mask that bounds every number read below
  // and the kind decides which keys are allowed.
  if (!ParseKind(R, J, Path, I.opcode) || !ParseWidth(R, J, Path, I.dataType)) return false;
  uint64_t Max = WidthMask(I.dataType);
  uint64_t Default = 0;
  if (!R.Number(J, Path, "default", Max, Default)) return false;
  // The default has to be pushed before anything else. Options 3, 1, 2 with default 0 give values
  // {0, 3, 1, 2}; a numeric item with default 5, min 0 and max 10 gives {5, 0, 10}.
  I.values.push_back(Default);
  if (I.opcode != OPTION_OPCODE_NUMERIC) {
    for (const char *Key : {"min", "max"})
      if (J.contains(Key)) return R.Fail(JsonPath(Path, Key), "only a numeric item has min and max");
    return ParseOptions(R, J, Path, I);
  }
  uint64_t Min = 0;
  // Max begins as the width mask, so a one-byte item without \"max\" gets 255.
  if (!R.Number(J, Path, "min", Max, Min) || !R.Number(J, Path, "max", Max, Max)) return false;
  I.values.push_back(Min);
  I.values.push_back(Max);
  // For a numeric item this succeeds only when there is no \"options\" key; the call is here for
  // its error message.
  return ParseOptions(R, J, Path, I);
}

static bool ParseRecord(JsonReader &R, const json &J, const std::string &Path, Item &I) {
  // The high-level keys describe the same fields as the record, so a mix is refused instead of
  // letting one silently override the other.
  for (const char *Key : {"kind", "width", "default", "options", "min", "max"})
    if (J.contains(Key)) return R.Fail(JsonPath(Path, Key), "cannot be combined with \"record\"");
  std::string RecordPath = JsonPath(Path, "record");
  const json &Record = J["record"];
  if (!R.Object(Record, RecordPath, {"opcode", "dataType", "values"}) ||
      !R.Narrow(Record, RecordPath, "opcode", 0xFF, I.opcode) ||
      !R.Narrow(Record, RecordPath, "dataType", 0xFF, I.dataType))
    return false;
  auto It = Record.find("values");
  // A record without values is accepted and leaves the list empty, which is why ParseValue and
  // ParseOrderedValue test for an empty list.
  if (It == Record.end()) return true;
  std::string ValuesPath = JsonPath(RecordPath, "values");
  if (!R.Array(*It, ValuesPath)) return false;
  if (It->size() > kMaxRecordValues) return R.Fail(ValuesPath, "a record holds at most 255 values");
  for (size_t K = 0; K < It->size(); K++) {
    uint64_t Value = 0;
    if (!R.NumberAt((*It)[K], JsonPath(ValuesPath, K), WidthMask(I.dataType), Value)) return false;
    I.values.push_back(Value);
  }
  return true;
}

static bool ParseOrderedValue(JsonReader &R, const json &J, const std::string &Path, Item &I) {
  uint32_t Elements = ElementCount(I);
  auto It = J.find("value");
  if (It == J.end()) {
    // Without a current value the list takes the order of the record: values {0, 3, 1, 2} gives
    // {3, 1, 2}, skipping the default at the front. The empty test matters because begin() + 1
    // would run past the end of an empty vector.
    if (!I.values.empty()) I.value.assign(I.values.begin() + 1, I.values.end());
    return true;
  }
  std::string ValuePath = JsonPath(Path, "value");
  if (!R.Array(*It, ValuePath)) return false;
  if (It->size() != Elements)
    return R.Fail(ValuePath, "must list " + std::to_string(Elements) + " elements, one per option");
  for (size_t K = 0; K < Elements; K++) {
    uint64_t Value = 0;
    if (!R.NumberAt((*It)[K], JsonPath(ValuePath, K), WidthMask(I.dataType), Value)) return false;
    I.value.push_back(Value);
  }
  return true;
}

static bool ParseValue(JsonReader &R, const json &J, const std::string &Path, Item &I) {
  if (IsOrderedList(I)) return ParseOrderedValue(R, J, Path, I);
  // An item without a current value starts at its default, or at 0 when its record has no values.
  uint64_t Value = I.values.empty() ? 0 : I.values[0];
  if (!R.Number(J, Path, "value", WidthMask(I.dataType), Value)) return false;
  I.value.assign(1, Value);
  return true;
}

static bool ParseItem(JsonReader &R, const json &J, const std::string &Path, Item &I) {
  if (!R.Object(J, Path, {"name", "text", "kind", "width", "default", "options", "min", "max", "value", "record"}) ||
      !ParseText(R, J, Path, "name", I.name) || !ParseText(R, J, Path, "text", I.text))
    return false;
  // The limit counts bytes, not characters, so a name with accented letters in UTF-8 reaches it
  // sooner.
  if (I.name.size() > kMaxNameBytes) return R.Fail(JsonPath(Path, "name"), "is longer than 63 bytes");
  bool Ok = J.contains("record") ? ParseRecord(R, J, Path, I) : ParseHighLevel(R, J, Path, I);
  return Ok && ParseValue(R, J, Path, I);
}

bool ParseItems(JsonReader &R, const json &Doc, json *Movable, Machine &M) {
  return R.Elements(Doc, "items", M.items, [&](const json &J, const std::string &Path, size_t K) {
    Item &I = M.items[K];
    // Parsing has to finish before the source is taken below, because moving an entry out of the
    // document leaves null in its place.
    if (!ParseItem(R, J, Path, I)) return false;
    // A large catalogue is not copied twice when the document is ours.
    I.source = Movable ? std::move((*Movable)["items"][K]) : J;
    return true;
  });
}

static json CurrentValueJson(const Item &I) {
  // An ordered list is written as an array even when it is empty, and any other item as a single
  // number, matching what ParseValue accepts.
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
  // Uses the keys ParseRecord reads, so the entry can be loaded again through the record form.
  json J = {{"name", I.name}, {"record", {{"opcode", I.opcode}, {"dataType", I.dataType}, {"values", Values}}}};
  if (!I.text.empty()) J["text"] = I.text;
  return J;
}

json ItemToJson(const Item &I) {
  json J = I.source.is_object() ? I.source : RecordFormJson(I);
  // Overwrites the value from the source, or adds one if the entry had none, so a change made
  // during a run is what gets saved.
  J["value"] = CurrentValueJson(I);
  return J;
}

} // namespace kelsim
