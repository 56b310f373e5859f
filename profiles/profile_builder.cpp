// SPDX-License-Identifier: MIT
#include "profile_builder.h"

#include "emulator/machine_codec.h"

namespace kelsim {

using nlohmann::json;

// Turns name, width, default and option values into the JSON objects that make up a machine
// document. Each item builder starts from the four keys of Head and adds those its kind needs;
// ProfileDocument then wraps the finished items and variables. Option lists pass through here,
// which starts from an explicit array so that an empty list gives [] and not null.
static json Options(const OptionList &List) {
  json Out = json::array();
  for (const auto &O : List) Out.push_back({{"value", U64ToJson(O.first)}, {"text", O.second}});
  return Out;
}

static json Head(const std::string &Name, const std::string &Text, const char *Kind, int Width) {
  return {{"name", Name}, {"text", Text}, {"kind", Kind}, {"width", Width}};
}

json OneOfItem(const std::string &Name, const std::string &Text, int Width, uint64_t Default, const OptionList &List) {
  json J = Head(Name, Text, "oneof", Width);
  J["default"] = U64ToJson(Default);
  J["options"] = Options(List);
  return J;
}

// Unlike the other kinds, a checkbox lists its options as bare numbers without texts.
json CheckboxItem(const std::string &Name, const std::string &Text, int Width, uint64_t Default) {
  json J = Head(Name, Text, "checkbox", Width);
  J["default"] = Default;
  J["options"] = {0, 1};
  return J;
}

json NumericItem(const std::string &Name, const std::string &Text, int Width, uint64_t Default, uint64_t Min,
                 uint64_t Max) {
  json J = Head(Name, Text, "numeric", Width);
  J["default"] = U64ToJson(Default);
  J["min"] = U64ToJson(Min);
  J["max"] = U64ToJson(Max);
  return J;
}

// An ordered list gets no "default" key, only its options.
json OrderedListItem(const std::string &Name, const std::string &Text, int Width, const OptionList &List) {
  json J = Head(Name, Text, "orderedlist", Width);
  J["options"] = Options(List);
  return J;
}

// Both arguments are taken by value and moved on, so a caller can hand over a large array without
// a copy.
json ProfileDocument(json Items, json Variables) {
  return {{"format", 1},
          {"items", std::move(Items)},
          {"variables", std::move(Variables)},
          {"passwords", {{"admin", nullptr}, {"poweron", nullptr}}},
          {"flash", {{"locked", false}, {"query", "supported"}}}};
}

} // namespace kelsim
