// SPDX-License-Identifier: MIT
// Reading a machine file's JSON with one-line errors that name the file, the
// JSON path and the problem. Shared by the parsers of the file's parts.
#ifndef KELSIM_JSON_READER_H
#define KELSIM_JSON_READER_H

#include <stdint.h>

#include <initializer_list>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelsim {

std::string JsonPath(const std::string &Parent, const std::string &Key);
std::string JsonPath(const std::string &Parent, size_t Index);

class JsonReader {
public:
  JsonReader(const std::string &Origin, std::string &Error) : origin_(Origin), error_(Error) {}

  // Records the error and returns false, so that callers can `return Fail(...)`.
  bool Fail(const std::string &Path, const std::string &Problem);

  // Path must hold an object whose keys are all among Keys.
  bool Object(const nlohmann::json &J, const std::string &Path, std::initializer_list<const char *> Keys);
  bool Array(const nlohmann::json &J, const std::string &Path);

  // Optional members: an absent key leaves Out as it is.
  bool Number(const nlohmann::json &Obj, const std::string &Path, const char *Key, uint64_t Max, uint64_t &Out);
  bool Bool(const nlohmann::json &Obj, const std::string &Path, const char *Key, bool &Out);
  bool String(const nlohmann::json &Obj, const std::string &Path, const char *Key, std::string &Out);

  // A number at Path itself, at most Max.
  bool NumberAt(const nlohmann::json &J, const std::string &Path, uint64_t Max, uint64_t &Out);

  // An optional array member Key of Doc: Out gets one element per entry,
  // each filled by Fill(entry, its path, its index).
  template <typename T, typename F>
  bool Elements(const nlohmann::json &Doc, const char *Key, std::vector<T> &Out, F Fill) {
    auto It = Doc.find(Key);
    if (It == Doc.end()) return true;
    if (!Array(*It, Key)) return false;
    Out.resize(It->size());
    for (size_t K = 0; K < It->size(); K++)
      if (!Fill((*It)[K], JsonPath(Key, K), K)) return false;
    return true;
  }

  template <typename T>
  bool Narrow(const nlohmann::json &Obj, const std::string &Path, const char *Key, uint64_t Max, T &Out) {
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
