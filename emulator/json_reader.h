// SPDX-License-Identifier: MIT
// Reading a machine file's JSON with one-line errors that name the file, the
// JSON path and the problem. Shared by the parsers of the file's parts.
//
// The file is read part by part (json_reader_stream.h): a JsonValue is one
// small part, such as one item, held in a JsonDoc that the next part reuses,
// so that no whole tree of a large file is ever built.
#ifndef KELSIM_JSON_READER_H
#define KELSIM_JSON_READER_H

#include <stdint.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelsim {

std::string JsonPath(const std::string &Parent, const std::string &Key);
std::string JsonPath(const std::string &Parent, size_t Index);

// Numbers are told apart as the JSON library tells them apart: a whole
// number that fits is Unsigned (or Integer when negative), any other Float.
// A key's bit among 32, from its first two bytes.
inline uint32_t KeyBit(const char *Key, size_t Length) {
  unsigned First = Length > 0 ? (unsigned char)Key[0] : 0, Second = Length > 1 ? (unsigned char)Key[1] : 0;
  return 1u << ((First * 7 + Second) & 31);
}

enum class JsonType : uint8_t { Null, Bool, String, Unsigned, Integer, Float, Array, Object };

struct JsonNode {
  JsonType type = JsonType::Null;
  bool boolean = false;
  uint32_t end = 0;     // the node after this one's subtree
  uint32_t count = 0;   // members or elements
  uint32_t keyBits = 0; // of an object: KeyBit of each member's key, so that most absent keys are found absent at once
  uint32_t keyOffset = 0, keyLength = 0; // the member's key in JsonDoc::text
  uint32_t textOffset = 0, textLength = 0;
  union {
    uint64_t u;
    int64_t i;
    double d;
  } number{0};
};

// The nodes of one value in document order, its strings unescaped in text.
struct JsonDoc {
  std::vector<JsonNode> nodes;
  std::string text;
  void Clear() {
    nodes.clear();
    text.clear();
  }
};

class JsonValue {
public:
  JsonValue() = default;
  JsonValue(const JsonDoc *Doc, uint32_t At, uint32_t Limit) : doc_(Doc), at_(At), limit_(Limit) {}
  static JsonValue RootOf(const JsonDoc &Doc) { return JsonValue(&Doc, 0, (uint32_t)Doc.nodes.size()); }

  bool valid() const { return doc_ != nullptr && at_ < limit_; }
  JsonType type() const { return node().type; }
  bool is_null() const { return type() == JsonType::Null; }
  bool is_boolean() const { return type() == JsonType::Bool; }
  bool is_string() const { return type() == JsonType::String; }
  bool is_array() const { return type() == JsonType::Array; }
  bool is_object() const { return type() == JsonType::Object; }
  bool boolean() const { return node().boolean; }
  uint64_t unsigned_value() const { return node().number.u; }
  std::string_view str() const { return View(node().textOffset, node().textLength); }
  std::string_view key() const { return View(node().keyOffset, node().keyLength); }
  // Elements of an array; members of an object, duplicates included.
  size_t size() const { return node().count; }

  JsonValue first() const { return JsonValue(doc_, at_ + 1, node().end); }
  JsonValue next() const { return JsonValue(doc_, node().end, limit_); }
  // The member Key of an object: the last of that name, as the JSON library
  // keeps it; invalid when there is none.
  JsonValue find(const char *Key) const;
  uint32_t keyBits() const { return node().keyBits; }
  bool contains(const char *Key) const { return find(Key).valid(); }

  // The value as the JSON library holds it, for the parts saved as written.
  nlohmann::json ToJson() const;
  // A scalar as the JSON library holds it; containers as null.
  nlohmann::json ScalarJson() const;

private:
  const JsonNode &node() const { return doc_->nodes[at_]; }
  std::string_view View(uint32_t Offset, uint32_t Length) const {
    return std::string_view(doc_->text.data() + Offset, Length);
  }

  const JsonDoc *doc_ = nullptr;
  uint32_t at_ = 0, limit_ = 0;
};

class JsonReader {
public:
  JsonReader(const std::string &Origin, std::string &Error) : origin_(Origin), error_(Error) {}

  // Records the error and returns false, so that callers can `return Fail(...)`.
  bool Fail(const std::string &Path, const std::string &Problem);

  // Path must hold an object whose keys are all among Keys; of several
  // unknown keys the first in byte order is named.
  bool Object(JsonValue J, const std::string &Path, std::initializer_list<const char *> Keys);
  bool Array(JsonValue J, const std::string &Path);

  // Optional members: an absent key leaves Out as it is.
  bool Number(JsonValue Obj, const std::string &Path, const char *Key, uint64_t Max, uint64_t &Out);
  bool Bool(JsonValue Obj, const std::string &Path, const char *Key, bool &Out);
  bool String(JsonValue Obj, const std::string &Path, const char *Key, std::string &Out);

  // A number at Path itself, at most Max.
  bool NumberAt(JsonValue J, const std::string &Path, uint64_t Max, uint64_t &Out);

  template <typename T> bool Narrow(JsonValue Obj, const std::string &Path, const char *Key, uint64_t Max, T &Out) {
    uint64_t Value = Out;
    if (!Number(Obj, Path, Key, Max, Value)) return false;
    Out = (T)Value;
    return true;
  }

private:
  const std::string &origin_;
  std::string &error_;
};

} // namespace kelsim

#endif
