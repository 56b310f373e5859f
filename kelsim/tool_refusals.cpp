// SPDX-License-Identifier: MIT
// The lines are the tool's own messages, letter for letter (KelCfg(8)): a
// refused value names its item, a name the firmware lacks ends in
// " not found", and the special names have their own refusals.
#include "tool_refusals.h"

#include "lines/pieces.h"

namespace kelsim {

namespace {

constexpr std::string_view kNotFound = " not found";

bool StartsWith(std::string_view S, std::string_view Head) { return S.substr(0, Head.size()) == Head; }
bool EndsWith(std::string_view S, std::string_view Tail) {
  return S.size() >= Tail.size() && S.substr(S.size() - Tail.size()) == Tail;
}

// A word of one or more characters without blanks, then Tail, the whole line.
bool OneWordThen(std::string_view L, std::string_view Tail) {
  return L.size() > Tail.size() && EndsWith(L, Tail) && L.find(' ') == L.size() - Tail.size();
}

// "Set NAME = 0xV failed;The value should be optional:( ..." and the ordered
// list's "Set NAME value failed,Optional:( ... );".
bool ValueRefusal(std::string_view L, std::string &Name) {
  if (!StartsWith(L, "Set ")) return false;
  std::string_view Rest = L.substr(4);
  size_t Blank = Rest.find(' ');
  if (Blank == std::string_view::npos) return false;
  std::string_view After = Rest.substr(Blank);
  size_t Failed = After.find(" failed;The value should be optional:( ");
  bool Plain = StartsWith(After, " = 0x") && Failed != std::string_view::npos &&
               After.find_first_not_of("0123456789ABCDEF", 5) == Failed;
  if (!Plain && !StartsWith(After, " value failed,Optional:(")) return false;
  Name = std::string(Rest.substr(0, Blank));
  return true;
}

// The refusals of the special names and of the command line, by their whole
// text and the name they stand for.
const struct {
  const char *line;
  bool prefix;
  const char *name;
} kFixedRefusals[] = {
    {"Input variable should be Decimal or Hex start with 0x", false, ""},
    {"Input paramter not support", false, ""},
    {"Input GroupOrder can not repeat", false, ""},
    {"Input GroupOrder must be equal with the current", false, ""},
    {"Input Language format error or not support", false, "PlatformLang"},
    {"BootOrder takes 1 to ", true, "BootOrder"},
};

bool FixedRefusal(std::string_view L, std::string &Name) {
  for (const auto &F : kFixedRefusals) {
    if (F.prefix ? StartsWith(L, F.line) : L == F.line) {
      Name = F.name;
      return true;
    }
  }
  // "TOKEN Invalid parameter" (a group name) and "ARG format error"; a
  // word without blanks, so that no item text of a dump line reads as one.
  for (std::string_view Tail : {" Invalid parameter", " format error"}) {
    if (OneWordThen(L, Tail)) {
      Name = Tail == " format error" ? std::string(L.substr(0, L.size() - Tail.size())) : "";
      return true;
    }
  }
  return false;
}

} // namespace

ToolRefusals ReadRefusals(std::string_view Output) {
  ToolRefusals R;
  for (std::string_view L : kellines::Pieces(Output, '\n')) {
    std::string Name;
    if (OneWordThen(L, kNotFound))
      R.notFound.push_back(std::string(L.substr(0, L.size() - kNotFound.size())));
    else if (ValueRefusal(L, Name) || FixedRefusal(L, Name))
      R.refused.push_back({Name, std::string(L)});
  }
  return R;
}

void AddRefusalsJson(const ToolRefusals &R, nlohmann::ordered_json &Report) {
  nlohmann::ordered_json Refused = nlohmann::ordered_json::array();
  for (const Refusal &F : R.refused) {
    nlohmann::ordered_json E = nlohmann::ordered_json::object();
    if (!F.name.empty()) E["name"] = F.name;
    E["line"] = F.line;
    Refused.push_back(std::move(E));
  }
  Report["refused"] = std::move(Refused);
  Report["notFound"] = R.notFound;
}

std::string RefusalsText(const ToolRefusals &R) {
  if (!R.any()) return "";
  std::string Text = "\nWhat KelCfg refused or did not find:\n";
  for (const Refusal &F : R.refused) Text += "  refused: " + F.line + "\n";
  for (const std::string &N : R.notFound) Text += "  not found: " + N + "\n";
  return Text;
}

} // namespace kelsim
