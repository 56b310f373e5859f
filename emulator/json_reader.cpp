// SPDX-License-Identifier: MIT
#include "json_reader.h"

#include <string.h>

#include "machine_codec.h"

namespace kelsim {

std::string JsonPath(const std::string &Parent, const std::string &Key) {
  return Parent.empty() ? Key : Parent + "." + Key;
}

std::string JsonPath(const std::string &Parent, size_t Index) {
  return Parent + "[" + std::to_string(Index) + "]";
}

JsonValue JsonValue::find(const char *Key) const {
  JsonValue Found;
  if (!is_object()) return Found;
  size_t Length = strlen(Key);
  for (JsonValue M = first(); M.valid(); M = M.next()) {
    std::string_view K = M.key();
    if (K.size() == Length && memcmp(K.data(), Key, Length) == 0) Found = M;
  }
  return Found;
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
    for (const char *Name : Keys) Known = Known || (!K.empty() && K[0] == Name[0] && K == Name);
    if (!Known && (!Any || K < Unknown)) {
      Unknown = K;
      Any = true;
    }
  }
  return !Any || Fail(JsonPath(Path, std::string(Unknown)), "unknown key");
}

bool JsonReader::Array(JsonValue J, const std::string &Path) {
  return J.is_array() || Fail(Path, "must be a list");
}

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
