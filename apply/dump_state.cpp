// SPDX-License-Identifier: MIT
// What `KelCfg -dump` printed, read back into the state it shows: the setup
// items first, each a value line or an ordered list with its comment lines,
// then the boot order with its description lines, the group orders and the
// language. The lines themselves are read by lines/.
#include <string_view>

#include "lines/boot_groups.h"
#include "lines/line_cursor.h"
#include "lines/ordered_list.h"
#include "lines/value_line.h"
#include "lines/variable_lines.h"
#include "show_state.h"

namespace kelapply {

using kellines::Found;

namespace {

// What KelCfg prints instead of the boot order when a boot option that
// BootOrder names cannot be read.
constexpr std::string_view kBootOptionFailure = "Getvariable failed";

class DumpReader {
public:
  DumpReader(std::string_view Text, ShownState &Out) : at_(Text), out_(Out) {}
  bool Run(std::string &Error);

private:
  std::string_view Line() const { return at_.Line(); }
  bool LastLine() const { return at_.LastLine(); }
  bool AtEnd() const { return at_.AtEnd(); }
  void NextLine() { at_.NextLine(); }
  Found ReadValueLine(std::string &Problem);
  bool ReadList();
  bool ReadBootOrder();
  Found ReadSpecial(std::string &Problem);

  kellines::LineCursor at_;
  ShownState &out_;
};

std::optional<std::string> Text(bool Present, std::string_view T) {
  if (!Present) return std::nullopt;
  return std::string(T);
}

Found DumpReader::ReadValueLine(std::string &Problem) {
  kellines::ValueHead Head;
  Found Read = kellines::ReadValueHead(Line(), Head, Problem);
  if (Read != Found::Yes) return Read;
  ShownSetting S;
  S.name = std::string(Head.name);
  S.value = {Head.value};
  kellines::OptionList List;
  std::string_view Rest = Line().substr(Head.length);
  if (!kellines::ReadOptionList(Rest, List, Problem)) {
    // A kind KelCfg shows no values for: the head alone, and the next line
    // joined to it.
    out_.settings.push_back(std::move(S));
    if (Rest.empty())
      NextLine();
    else
      at_.Skip(Head.length);
    return Found::Yes;
  }
  S.text = Text(List.hasItemText, List.itemText);
  if (List.form == kellines::OptionList::Range) {
    S.kind = "numeric";
    S.hasRange = true;
    S.min = List.min;
    S.max = List.max;
  } else if (List.form == kellines::OptionList::Values) {
    S.kind = List.withTexts ? "oneof" : "checkbox";
    S.hasOptions = true;
    for (size_t K = 0; K < List.values.size(); K++)
      S.options.push_back({List.values[K], Text(List.withTexts, List.withTexts ? List.texts[K] : "")});
  }
  out_.settings.push_back(std::move(S));
  NextLine();
  return Found::Yes;
}

bool DumpReader::ReadList() {
  kellines::ListLine List;
  if (!kellines::ReadListLine(Line(), List)) return false;
  ShownSetting S;
  S.name = std::string(List.name);
  S.kind = "orderedlist";
  S.value = List.elements;
  S.hasOptions = true;
  S.text = Text(!List.text.empty(), List.text);
  NextLine();
  for (size_t K = 0; K < List.elements.size(); K++) {
    std::string_view Comment;
    // No comment lines at all: the firmware has no option texts.
    if (AtEnd() || kellines::ReadListComment(Line(), List.name, List.digits[K], Comment) != Found::Yes) {
      if (K > 0) return false;
      for (uint64_t E : List.elements) S.options.push_back({E, std::nullopt});
      break;
    }
    S.options.push_back({List.elements[K], std::string(Comment)});
    NextLine();
  }
  out_.settings.push_back(std::move(S));
  return true;
}

bool DumpReader::ReadBootOrder() {
  std::vector<unsigned> Entries;
  if (!kellines::ReadBootOrderLine(Line(), Entries)) return false;
  BootEntries Order;
  NextLine();
  for (unsigned Number : Entries) {
    std::string_view Description;
    if (!AtEnd() && Line() == kBootOptionFailure) {
      // An option that could not be read the second time: no boot order.
      out_.bootOptionFailed = true;
      NextLine();
      return true;
    }
    if (AtEnd() || !kellines::ReadBootDescription(Line(), Number, Description)) return false;
    if (Description == kellines::kNoSuchBootOption)
      Order.entries.push_back({Number, std::nullopt, false, true});
    else
      Order.entries.push_back({Number, std::string(Description), false});
    NextLine();
  }
  out_.bootOrder = std::move(Order);
  return true;
}

Found DumpReader::ReadSpecial(std::string &Problem) {
  if (Line() == kBootOptionFailure) {
    out_.bootOptionFailed = true;
    NextLine();
    return Found::Yes;
  }
  std::vector<unsigned> Entries;
  if (!out_.bootOrder && kellines::ReadBootOrderLine(Line(), Entries))
    return ReadBootOrder() ? Found::Yes : Found::Bad;
  kellines::GroupOrderLine Groups;
  Found Read = kellines::ReadGroupOrderLine(Line(), Groups, Problem);
  if (Read == Found::Yes) {
    auto &Into = Groups.legacy ? out_.legacyGroups : out_.uefiGroups;
    if (Into) return Found::Bad;
    Into.emplace();
    for (size_t P : Groups.positions) Into->push_back(kellines::kBootGroupNames[P]);
    NextLine();
    return Found::Yes;
  }
  if (Read == Found::Bad) return Read;
  kellines::LanguageLine Language;
  Read = kellines::ReadLanguageLine(Line(), Language, Problem);
  // Either part alone is the dump's last line.
  if (Read != Found::Yes || out_.language || ((!Language.hasLanguage || !Language.hasCodes) && !LastLine()))
    return Read == Found::Bad ? Found::Bad : Found::No;
  ShownLanguage L;
  if (Language.hasLanguage) L.value = std::string(Language.language);
  if (Language.hasCodes) {
    L.offered.emplace();
    for (std::string_view Code : kellines::LanguageCodes(Language.codes)) L.offered->emplace_back(Code);
  }
  out_.language = std::move(L);
  NextLine();
  return Found::Yes;
}

bool DumpReader::Run(std::string &Error) {
  while (!AtEnd()) {
    std::string Problem;
    Found Read = ReadSpecial(Problem);
    if (Read == Found::No) Read = ReadValueLine(Problem);
    if (Read == Found::No) Read = ReadList() ? Found::Yes : Found::Bad;
    if (Read == Found::Yes) continue;
    Error = "KelCfg -dump printed a line kelcfg-apply cannot read, on line " + std::to_string(at_.LineNumber()) +
            ": " + std::string(Line().substr(0, 200)) + (Problem.empty() ? "" : " (" + Problem + ")");
    return false;
  }
  return true;
}

} // namespace

bool ReadDumpState(const std::string &Output, ShownState &Out, std::string &Error) {
  Out = ShownState();
  DumpReader Reader(Output, Out);
  return Reader.Run(Error);
}

} // namespace kelapply
