// SPDX-License-Identifier: MIT
// The limits are the tool's own: its catalogue areas, the texts it prints on
// one line, the language buffer, what the mailbox carries of a variable.
#include "twin_check.h"

#include <stdio.h>

#include <string_view>
#include <functional>
#include <vector>

#include "KelCfg/language.h"
#include "KelSmiFlashInfo.h"
#include "emulator/load_option.h"

namespace kelsim {

namespace {

// The largest catalogue area KelCfg fetches (its catalogue refuses more).
constexpr uint64_t kMaxAreaBytes = 64u << 20;

std::string Quoted(const std::string &Name) { return "'" + Name + "'"; }

// A byte below 0x20 or 0x7F: the tool prints each text on a line of its
// own, so such a byte would have split or joined its lines.
bool FindControl(const std::string &Text, std::string &Byte) {
  for (unsigned char C : Text) {
    if (C >= 0x20 && C != 0x7F) continue;
    char Hex[8];
    snprintf(Hex, sizeof Hex, "0x%02X", C);
    Byte = std::string(Hex) + (C == '\r' ? ", a line end of CR alone" : "");
    return true;
  }
  return false;
}

// What names the text ("the name of setup item", ...); Of, when not null,
// the item it belongs to. The message is made only for a text refused.
bool CheckText(const char *What, const std::string *Of, const std::string &Text, std::string &Problem) {
  std::string Byte;
  if (!FindControl(Text, Byte)) return true;
  Problem = std::string(What) + (Of ? " " + Quoted(*Of) : "") + " holds the control character " + Byte +
            ", which KelCfg cannot have printed inside a line";
  return false;
}

bool SameItem(const Item &A, const Item &B) {
  return A.text == B.text && A.opcode == B.opcode && A.dataType == B.dataType && A.values == B.values &&
         A.optionStrings == B.optionStrings && A.value == B.value;
}

// The first item of each name, by index: one slot per item and as many
// free, none of them allocated apart, for a catalogue of any size.
class FirstOfName {
public:
  explicit FirstOfName(const std::vector<Item> &Items) : items_(Items) {
    size_t Slots = 16;
    while (Slots < 2 * Items.size()) Slots *= 2;
    slots_.assign(Slots, kFree);
  }
  // The index of the first item named as Items[K], K itself when it is.
  size_t Find(size_t K) {
    const std::string &Name = items_[K].name;
    size_t Mask = slots_.size() - 1;
    for (size_t At = std::hash<std::string_view>()(Name) & Mask;; At = (At + 1) & Mask) {
      if (slots_[At] == kFree) return slots_[At] = K;
      if (items_[slots_[At]].name == Name) return slots_[At];
    }
  }

private:
  static constexpr size_t kFree = ~(size_t)0;
  const std::vector<Item> &items_;
  std::vector<size_t> slots_;
};

bool CheckItems(const Machine &M, std::string &Problem) {
  FirstOfName First(M.items);
  uint64_t Bytes[4] = {0, 0, 0, 0};
  for (size_t K = 0; K < M.items.size(); K++) {
    const Item &I = M.items[K];
    size_t Earlier = First.Find(K);
    // Every item of a name reads as the first of that name, so a server
    // shows two such lines alike.
    if (Earlier != K && !SameItem(M.items[Earlier], I)) {
      Problem = "the setup item " + Quoted(I.name) + " is shown twice, differently; KelCfg reads every item of a " +
                "name as the first one, so it shows them alike";
      return false;
    }
    if (!CheckText("the name of setup item", &I.name, I.name, Problem) ||
        !CheckText("the text of setup item", &I.name, I.text, Problem))
      return false;
    for (const std::string &O : I.optionStrings)
      if (!CheckText("an option text of setup item", &I.name, O, Problem)) return false;
    Bytes[0] += I.name.size() + 1;
    Bytes[1] += 3 + (uint64_t)I.values.size() * OptionsWidth(I.dataType);
    Bytes[2] += I.text.size() + 1;
    for (const std::string &O : I.optionStrings) Bytes[3] += O.size() + 1;
  }
  static const char *const kAreas[4] = {"the item names", "the option records", "the item texts", "the option texts"};
  for (int A = 0; A < 4; A++) {
    if (Bytes[A] <= kMaxAreaBytes) continue;
    Problem = std::string(kAreas[A]) + " take " + std::to_string(Bytes[A]) + " bytes, more than the " +
              std::to_string(kMaxAreaBytes) + " bytes of a catalogue area KelCfg reads";
    return false;
  }
  return true;
}

bool CheckVariables(const Machine &M, std::string &Problem) {
  for (const Variable &V : M.variables) {
    if (!IsToolVariable(V)) continue;
    bool Language = V.name == "PlatformLang" || V.name == "PlatformLangCodes";
    // Below the tool's language buffer (LANGUAGE_TEXT_SIZE) too, so this one
    // bound holds for every variable the tool reads.
    static_assert(VARIABLE_DATA_MAX < LANGUAGE_TEXT_SIZE,
                  "a language that the mailbox carries fits the tool's buffer");
    if (V.data.size() > VARIABLE_DATA_MAX) {
      Problem = V.name + " holds " + std::to_string(V.data.size()) + " bytes, more than the " +
                std::to_string(VARIABLE_DATA_MAX) + " of a variable the firmware's mailbox carries to KelCfg";
      return false;
    }
    if (Language && !CheckText(V.name.c_str(), nullptr, StoredText(V.data), Problem)) return false;
    LoadOption Option;
    std::string Description;
    if (IsBootOption(V) && DecodeLoadOption(V.data, Option) && Ucs2ToUtf8(Option.description, Description) &&
        !CheckText(("the description of " + V.name).c_str(), nullptr, Description, Problem))
      return false;
  }
  return true;
}

} // namespace

bool CheckTwin(const Machine &M, std::string &Problem) { return CheckItems(M, Problem) && CheckVariables(M, Problem); }

} // namespace kelsim
