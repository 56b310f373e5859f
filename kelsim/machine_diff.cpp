// SPDX-License-Identifier: MIT
// The change list: setup items by name, the passwords, the flash lock, and
// the list's two forms.
#include "machine_diff.h"

#include <stdio.h>

#include <deque>
#include <unordered_map>

#include "emulator/machine_codec.h"

namespace kelsim {

using json = nlohmann::ordered_json;

namespace {

// An ordered list's element as the dump and configuration files write it:
// zero-filled to the item's width.
std::string ElementText(const Item &I, uint64_t Element) {
  char Text[24];
  // Two hex digits for each byte, with 1, 2, 4 or 8 bytes for dataType 0 to 3 and 8 for anything
  // above. Element 0x1A of dataType 1 becomes 001A. At most 16 digits are written, which Text has
  // room for.
  snprintf(Text, sizeof Text, "%0*llX", (int)(2 * (I.dataType > 3 ? 8 : 1u << I.dataType)),
           (unsigned long long)Element);
  return Text;
}

// Gives one side of a change in both forms: hex text to read, plain numbers for JSON. A null item
// is a side that lacks it. Text must come in empty, as the list branch appends to it and takes an
// empty Text to mean that no element is written yet.
void PutValue(const Item *I, std::string &Text, json &Json) {
  if (I == nullptr) {
    Text = "absent";
    Json = nullptr;
    return;
  }
  if (!IsOrderedList(*I)) {
    // An item without a value reads as 0, which also keeps value[0] from being touched on an empty
    // vector.
    uint64_t Value = I->value.empty() ? 0 : I->value[0];
    Text = HexNumber(Value);
    Json = Value;
    return;
  }
  Json = json::array();
  for (uint64_t Element : I->value) {
    Text += (Text.empty() ? "" : " ") + ElementText(*I, Element);
    Json.push_back(Element);
  }
  if (Text.empty()) Text = "(no elements)";
}

// The value is left out on purpose: AddItemChange compares it separately, to tell a new setting
// from a new definition.
bool SameDefinition(const Item &A, const Item &B) {
  return A.opcode == B.opcode && A.dataType == B.dataType && A.values == B.values &&
         A.optionStrings == B.optionStrings && A.text == B.text;
}

// At least one of A and B must be given. An item found on one side is always listed; one found on
// both is dropped only if value and definition agree, so equal values can appear with the note
// "defined differently".
void AddItemChange(const Item *A, const Item *B, std::vector<Change> &Out) {
  bool Defined = A && B && !SameDefinition(*A, *B);
  if (A && B && A->value == B->value && !Defined) return;
  Change C{"item", (A ? A : B)->name, "", "", nullptr, nullptr, Defined ? "defined differently" : ""};
  PutValue(A, C.before, C.beforeJson);
  PutValue(B, C.after, C.afterJson);
  Out.push_back(std::move(C));
}

// Items are matched by name; of several items of one name, the first with
// the first, and so on.
void AddItemChanges(const Machine &Before, const Machine &After, std::vector<Change> &Out) {
  // Each name keeps a queue of its positions in After, and each item of Before takes the front
  // one. With two items X before and three after, the first two pair up and the third is listed as
  // absent before. Changed and removed items thus come in Before's order, then added ones in
  // After's.
  std::unordered_map<std::string, std::deque<size_t>> Unmatched;
  for (size_t K = 0; K < After.items.size(); K++) Unmatched[After.items[K].name].push_back(K);
  std::vector<bool> Matched(After.items.size(), false);
  for (const Item &A : Before.items) {
    auto It = Unmatched.find(A.name);
    const Item *B = nullptr;
    if (It != Unmatched.end() && !It->second.empty()) {
      Matched[It->second.front()] = true;
      B = &After.items[It->second.front()];
      It->second.pop_front();
    }
    AddItemChange(&A, B, Out);
  }
  for (size_t K = 0; K < After.items.size(); K++)
    if (!Matched[K]) AddItemChange(nullptr, &After.items[K], Out);
}

void AddStateChange(const char *Kind, const char *Name, const std::string &Before, const std::string &After,
                    std::vector<Change> &Out) {
  if (Before != After) Out.push_back({Kind, Name, Before, After, Before, After, ""});
}

std::string PasswordState(const Password &P) { return P.set ? "set" : "not set"; }

void AddPasswordChange(const char *Name, const Password &A, const Password &B, std::vector<Change> &Out) {
  // A new password over an old one: the state stays "set", the hash does not.
  bool Replaced = A.set && B.set && A.hash != B.hash;
  // AddStateChange drops equal texts, so "set" to "set" would hide a replaced password; "changed"
  // makes them differ. The hashes themselves stay out of the list.
  AddStateChange("password", Name, PasswordState(A), Replaced ? "changed" : PasswordState(B), Out);
}

} // namespace

std::vector<Change> MachineChanges(const Machine &Before, const Machine &After) {
  std::vector<Change> Out;
  AddItemChanges(Before, After, Out);
  AddVariableChanges(Before, After, Out);
  AddPasswordChange("admin_password", Before.passwords.admin, After.passwords.admin, Out);
  AddPasswordChange("poweron_password", Before.passwords.poweron, After.passwords.poweron, Out);
  AddStateChange("flash", "FlashLock", Before.flash.locked ? "locked" : "unlocked",
                 After.flash.locked ? "locked" : "unlocked", Out);
  AddStateChange("flash", "FlashLockQuery", Before.flash.querySupported ? "supported" : "unsupported",
                 After.flash.querySupported ? "supported" : "unsupported", Out);
  return Out;
}

// An empty list still yields a line, "Heading: none"; otherwise each change gets an indented one,
// such as "FlashLock: locked -> unlocked".
std::string ChangesText(const std::vector<Change> &Changes, const std::string &Heading) {
  if (Changes.empty()) return Heading + ": none\n";
  std::string Text = Heading + ":\n";
  for (const Change &C : Changes)
    Text += "  " + C.name + ": " + C.before + " -> " + C.after + (C.note.empty() ? "" : " (" + C.note + ")") + "\n";
  return Text;
}

// The "note" key is present only when there is a note, so a reader of the list must allow for its
// absence.
json ChangesJson(const std::vector<Change> &Changes) {
  json List = json::array();
  for (const Change &C : Changes) {
    json J = {{"kind", C.kind}, {"name", C.name}, {"before", C.beforeJson}, {"after", C.afterJson}};
    if (!C.note.empty()) J["note"] = C.note;
    List.push_back(std::move(J));
  }
  return List;
}

// An indent of -1 keeps the report on one line, since newlines inside strings are escaped. With
// the replace handler, bytes that are not valid UTF-8 become the replacement character instead of
// making dump throw.
std::string JsonLine(const json &Report) { return Report.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; }

} // namespace kelsim
