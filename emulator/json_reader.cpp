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

std::string JsonPath(const std::string &Parent, size_t Index) {
  return Parent + "[" + std::to_string(Index) + "]";
}

bool JsonReader::Fail(const std::string &Path, const std::string &Problem) {
  error_ = Path.empty() ? origin_ + ": " + Problem : origin_ + ": " + Path + ": " + Problem;
  return false;
}

// A missing key passes here; a key outside Keys is refused, so that a misspelt optional member is
// reported instead of being taken for absent.
bool JsonReader::Object(const nlohmann::json &J, const std::string &Path, std::initializer_list<const char *> Keys) {
  if (!J.is_object()) return Fail(Path, "must be an object");
  for (auto It = J.begin(); It != J.end(); ++It) {
    bool Known = false;
    for (const char *K : Keys) Known = Known || It.key() == K;
    if (!Known) return Fail(JsonPath(Path, It.key()), "unknown key");
  }
  return true;
}

bool JsonReader::Array(const nlohmann::json &J, const std::string &Path) {
  return J.is_array() || Fail(Path, "must be a list");
}

// Decodes into a local value first, so Out keeps its old content when the number is malformed or
// too large. Max itself is accepted.
bool JsonReader::NumberAt(const nlohmann::json &J, const std::string &Path, uint64_t Max, uint64_t &Out) {
  std::string Problem;
  uint64_t Value = 0;
  if (!JsonToU64(J, Value, Problem)) return Fail(Path, Problem);
  if (Value > Max) return Fail(Path, HexNumber(Value) + " is above the largest allowed value " + HexNumber(Max));
  Out = Value;
  return true;
}

bool JsonReader::Number(const nlohmann::json &Obj, const std::string &Path, const char *Key, uint64_t Max,
                        uint64_t &Out) {
  auto It = Obj.find(Key);
  // A member that is present but null is not absent: it goes on to NumberAt and is refused there.
  if (It == Obj.end()) return true;
  return NumberAt(*It, JsonPath(Path, Key), Max, Out);
}

bool JsonReader::Bool(const nlohmann::json &Obj, const std::string &Path, const char *Key, bool &Out) {
  auto It = Obj.find(Key);
  if (It == Obj.end()) return true;
  if (!It->is_boolean()) return Fail(JsonPath(Path, Key), "must be true or false");
  Out = It->get<bool>();
  return true;
}

bool JsonReader::String(const nlohmann::json &Obj, const std::string &Path, const char *Key, std::string &Out) {
  auto It = Obj.find(Key);
  if (It == Obj.end()) return true;
  if (!It->is_string()) return Fail(JsonPath(Path, Key), "must be a string");
  Out = It->get<std::string>();
  return true;
}

} // namespace kelsim
