// SPDX-License-Identifier: MIT
// An ordered list's lines in a dump, read back into an item: the value line
// with the elements zero-filled to their width, then one comment line per
// element naming its option. The catalogue order of the options does not
// show: the twin takes the current order as its default order.
#include <vector>

#include "KelSmiFlashInfo.h"
#include "dump_reader.h"
#include "emulator/machine_codec.h"
#include "emulator/machine_items.h"
#include "lines/ordered_list.h"

namespace kelsim {

namespace {

// The comment lines, one per element, or none at all when the firmware has
// no option texts. Texts gets one per element.
Took ReadComments(DumpCursor &C, const kellines::ListLine &List, std::vector<std::string> &Texts,
                  std::string &Problem) {
  for (size_t K = 0; K < List.digits.size(); K++) {
    std::string_view L = C.AtEnd() ? std::string_view() : C.Line(), Text;
    Took Read = kellines::ReadListComment(L, List.name, List.digits[K], Text);
    if (Read == Took::No && K == 0) return Took::Yes;
    if (Read != Took::Yes) {
      Problem = "expected the comment line of element " + std::string(List.digits[K]) + " of " +
                std::string(List.name) + " (;" + std::string(List.name) + std::string(List.digits[K]) + " = TEXT;)";
      return Took::Bad;
    }
    if (!IsUcs2Text(Text)) {
      Problem = "the option text is not UTF-8 text";
      return Took::Bad;
    }
    Texts.emplace_back(Text);
    C.NextLine();
  }
  return Took::Yes;
}

} // namespace

Took ReadOrderedList(DumpCursor &C, TwinParts &T, std::string &Problem) {
  kellines::ListLine List;
  // Elements of several widths are no dump's: the firmware keeps each at
  // the item's width.
  if (!kellines::ReadListLine(C.Line(), List) || !List.uniform) return Took::No;
  std::string_view Name = List.name, Text = List.text;
  size_t Digits = List.digits.empty() ? 2 : List.digits[0].size();
  if (Digits != 2 && Digits != 4 && Digits != 8 && Digits != 16) {
    Problem = "the elements have " + std::to_string(Digits) + " digits; an element has 2, 4, 8 or 16";
    return Took::Bad;
  }
  if (List.elements.size() > kMaxOptions) {
    Problem = "an ordered list has at most 254 elements";
    return Took::Bad;
  }
  if (!CheckName(Name, Problem)) return Took::Bad;
  if (!IsUcs2Text(Text)) {
    Problem = "the item text is not UTF-8 text";
    return Took::Bad;
  }
  C.NextLine();
  std::vector<std::string> Texts;
  Texts.reserve(List.digits.size());
  if (ReadComments(C, List, Texts, Problem) == Took::Bad) return Took::Bad;
  if (!Text.empty()) T.itemTextsShown++;
  if (!List.elements.empty()) (Texts.empty() ? T.optionTextsMissing : T.optionTextsShown)++;
  // The options in the order the list holds now, which the twin takes as
  // its default order; its default value, which no key gives, reads as 0.
  Item I;
  I.name = Name;
  I.text = Text;
  I.opcode = OPTION_OPCODE_ORDERED_LIST;
  I.dataType = DataTypeOf(Digits / 2);
  I.values.reserve(List.elements.size() + 1);
  I.values.push_back(0);
  I.values.insert(I.values.end(), List.elements.begin(), List.elements.end());
  I.optionStrings = std::move(Texts);
  I.optionStrings.resize(List.elements.size());
  I.value = std::move(List.elements);
  SetItemKeys(I, {"kind", "name", "options", "text", "width"});
  T.AddItem(std::move(I));
  return Took::Yes;
}

} // namespace kelsim
