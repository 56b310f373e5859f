// SPDX-License-Identifier: MIT
#include "json_reader.h"

#include "machine_codec.h"

namespace kelsim {

// Checks and extracts values of a parsed JSON document and turns a problem into one line of text.
// The checks return true to go on, or false once Fail has written the message to the caller's
// error string, so a caller stops at the first false. JsonPath builds the location shown in a
// message: a key is joined with a dot, except below an empty parent, and an index goes in
// brackets, as in "items[2].value".
std::string JsonPath(const std::string &Parent, const std::string &Key) {
  return Parent.empty() ? Key : Parent + "." + Key;
}

std::string JsonPath(const std::string &Parent, size_t Index) { return Parent + "[" + std::to_string(Index) + "]"; }

// Whether K is Name, with no strlen: this is the reader's inner loop.
static bool KeyIs(std::string_view K, const char *Name) {
  size_t N = K.size(), At = 0;
  while (At < N && Name[At] != '\0' && Name[At] == K[At]) At++;
  return At == N && Name[N] == '\0';
}

JsonValue JsonValue::find(const char *Key) const {
  if (!is_object() || (keyBits() & KeyBit(Key, Key[0] == '\0' ? 0 : Key[1] == '\0' ? 1 : 2)) == 0) return JsonValue();
  const JsonNode *Nodes = doc_->nodes.data();
  const char *Text = doc_->text.data();
  uint32_t End = Nodes[at_].end, Found = End;
  for (uint32_t At = at_ + 1; At < End; At = Nodes[At].end) {
    const JsonNode &N = Nodes[At];
    if (N.keyLength > 0 && Text[N.keyOffset] != Key[0]) continue;
    if (KeyIs(std::string_view(Text + N.keyOffset, N.keyLength), Key)) Found = At;
  }
  return Found == End ? JsonValue() : JsonValue(doc_, Found, End);
}

nlohmann::json JsonValue::ScalarJson() const {
  const JsonNode &N = node();
  switch (N.type) {
  case JsonType::Bool: return N.boolean;
  case JsonType::String: return std::string(str());
  case JsonType::Unsigned: return N.number.u;
  case JsonType::Integer: return N.number.i;
  case JsonType::Float: return N.number.d;
  default: return nullptr;
  }
}

nlohmann::json JsonValue::ToJson() const {
  if (is_array()) {
    nlohmann::json List = nlohmann::json::array();
    for (JsonValue E = first(); E.valid(); E = E.next()) List.push_back(E.ToJson());
    return List;
  }
  if (is_object()) {
    nlohmann::json Object = nlohmann::json::object();
    for (JsonValue M = first(); M.valid(); M = M.next()) Object[std::string(M.key())] = M.ToJson();
    return Object;
  }
  return ScalarJson();
}

bool JsonReader::Fail(const std::string &Path, const std::string &Problem) {
  error_ = Path.empty() ? origin_ + ": " + Problem : origin_ + ": " + Path + ": " + Problem;
  return false;
}

bool JsonReader::Object(JsonValue J, const std::string &Path, std::initializer_list<const char *> Keys) {
  if (!J.is_object()) return Fail(Path, "must be an object");
  std::string_view Unknown;
  bool Any = false;
  for (JsonValue M = J.first(); M.valid(); M = M.next()) {
    std::string_view K = M.key();
    bool Known = false;
    for (const char *Name : Keys) Known = Known || KeyIs(K, Name);
    if (!Known && (!Any || K < Unknown)) {
      Unknown = K;
      Any = true;
    }
  }
  return !Any || Fail(JsonPath(Path, std::string(Unknown)), "unknown key");
}

bool JsonReader::Array(JsonValue J, const std::string &Path) { return J.is_array() || Fail(Path, "must be a list"); }

bool JsonReader::NumberAt(JsonValue J, const std::string &Path, uint64_t Max, uint64_t &Out) {
  std::string Problem;
  uint64_t Value = 0;
  // Plain numbers, by far the most, need no conversion.
  if (J.type() == JsonType::Unsigned && J.unsigned_value() <= kJsonExactLimit)
    Value = J.unsigned_value();
  else if (!JsonToU64(J.ScalarJson(), Value, Problem))
    return Fail(Path, Problem);
  if (Value > Max) return Fail(Path, HexNumber(Value) + " is above the largest allowed value " + HexNumber(Max));
  Out = Value;
  return true;
}

bool JsonReader::Number(JsonValue Obj, const std::string &Path, const char *Key, uint64_t Max, uint64_t &Out) {
  JsonValue It = Obj.find(Key);
  if (!It.valid()) return true;
  // The path is built only for a problem.
  if (It.type() == JsonType::Unsigned && It.unsigned_value() <= Max && It.unsigned_value() <= kJsonExactLimit) {
    Out = It.unsigned_value();
    return true;
  }
  return NumberAt(It, JsonPath(Path, Key), Max, Out);
}

bool JsonReader::Bool(JsonValue Obj, const std::string &Path, const char *Key, bool &Out) {
  JsonValue It = Obj.find(Key);
  if (!It.valid()) return true;
  if (!It.is_boolean()) return Fail(JsonPath(Path, Key), "must be true or false");
  Out = It.boolean();
  return true;
}

bool JsonReader::String(JsonValue Obj, const std::string &Path, const char *Key, std::string &Out) {
  JsonValue It = Obj.find(Key);
  if (!It.valid()) return true;
  if (!It.is_string()) return Fail(JsonPath(Path, Key), "must be a string");
  Out = It.str();
  return true;
}

} // namespace kelsim
