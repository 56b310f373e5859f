// SPDX-License-Identifier: MIT
#include "current_state.h"

#include <string_view>

#include "lines/boot_groups.h"
#include "lines/numbers.h"
#include "lines/ordered_list.h"
#include "lines/pieces.h"
#include "lines/value_line.h"
#include "lines/variable_lines.h"

namespace kelapply {

namespace {

// "Name = 0x1;" or, for an ordered list, "Name = 00 01 02;Text".
bool ReadItem(std::string_view Line, const std::string &Name, Current &C) {
  kellines::PlainEntry Plain;
  if (kellines::ReadPlainEntry(Line, Plain)) {
    // A plain entry under another name fails at once, without being tried as an ordered list.
    if (Plain.name != Name) return false;
    C.value.numbers.push_back(Plain.value);
    return true;
  }
  kellines::ListLine List;
  if (!kellines::ReadListLine(Line, List) || List.name != Name) return false;
  // Elements must have at least two digits, so a list with an element written "1" is refused while
  // "01" passes.
  for (std::string_view D : List.digits)
    if (D.size() < 2) return false;
  C.list = true;
  C.width = List.digits.empty() ? 0 : (unsigned)List.width;
  C.value.numbers = List.elements;
  return true;
}

// Reads one line of a setting that is not a plain item. Kinds other than the language and the boot
// order fall through to the group order reader.
bool ReadSpecial(Kind K, std::string_view Line, Current &C) {
  std::string Problem;
  if (K == Kind::PlatformLang) {
    kellines::LanguageLine L;
    if (kellines::ReadLanguageLine(Line, L, Problem) != kellines::Found::Yes || !L.hasLanguage || !L.hasCodes)
      return false;
    // An empty language counts as an absent value, yet the line is accepted and its codes are
    // still recorded.
    if (L.language.empty())
      C.value.absent = true;
    else
      C.value.words.emplace_back(L.language);
    for (std::string_view Code : kellines::LanguageCodes(L.codes)) C.codes.emplace_back(Code);
    return true;
  }
  if (K == Kind::BootOrder) {
    std::vector<unsigned> Entries;
    if (!kellines::ReadBootOrderLine(Line, Entries)) return false;
    C.value.numbers.assign(Entries.begin(), Entries.end());
    C.value.boot.emplace();
    // Each entry starts without a description; ReadCurrentState fills it in from the lines that
    // follow.
    for (unsigned N : Entries) C.value.boot->entries.push_back({N, std::nullopt, false});
    return true;
  }
  kellines::GroupOrderLine G;
  // The line must be of the requested sort: a UEFI group order does not satisfy a request for the
  // legacy one.
  if (kellines::ReadGroupOrderLine(Line, G, Problem) != kellines::Found::Yes ||
      G.legacy != (K == Kind::LegacyGroupOrder))
    return false;
  for (size_t Position : G.positions) C.value.words.emplace_back(kellines::kBootGroupNames[Position]);
  return true;
}

} // namespace

std::string ReadRequestText(const std::vector<const Setting *> &Requested) {
  std::string Text;
  // The line end matters for the last setting too, since KelCfg ignores a last line without one.
  for (const Setting *S : Requested) Text += S->name + " = 0;\n";
  return Text;
}

bool ReadCurrentState(const std::string &Text, const std::vector<const Setting *> &Requested,
                      std::map<std::string, Current> &Out, std::string &Error) {
  for (const Setting *S : Requested) Out[S->name] = Current();
  size_t NextItem = 0; // entries come in request order, the specials after them
  unsigned LineNumber = 0;
  // The boot order's description lines follow it, one per entry.
  BootEntries *Described = nullptr;
  size_t Description = 0;
  for (std::string_view Line : kellines::Pieces(Text, '\n')) {
    LineNumber++;
    std::string_view Shown;
    if (Described && Description < Described->entries.size() &&
        kellines::ReadBootDescription(Line, Described->entries[Description].number, Shown)) {
      BootEntry &E = Described->entries[Description++];
      if (Shown == kellines::kNoSuchBootOption)
        E.missing = true;
      else
        E.description = std::string(Shown);
    } else {
      // The first line that is not the next expected description ends the run, so entries not yet
      // described stay without a description.
      Described = nullptr;
    }
    if (Line.empty() || Line[0] == ';') continue;

    size_t NameEnd = Line.find(' ');
    std::string Name(Line.substr(0, NameEnd == std::string_view::npos ? Line.size() : NameEnd));
    bool Special = KindOf(Name) != Kind::Item;
    const Setting *Match = nullptr;
    // Items are searched from NextItem on. With A, B, C requested and A, C printed, C moves
    // NextItem to 3, and a B after it finds no match and fails the read.
    for (size_t I = Special ? 0 : NextItem; I < Requested.size() && Match == nullptr; I++) {
      if (Requested[I]->name != Name) continue;
      Match = Requested[I];
      if (!Special) NextItem = I + 1;
    }
    auto It = Out.find(Name);
    Current Unused;
    // Unused only gives the reference a target for an unrequested name; Match is null then, so
    // nothing is read into it.
    Current &C = It != Out.end() ? It->second : Unused;
    // A second line for a name already found is refused.
    bool Ok = Match != nullptr && !C.found &&
              (Match->kind == Kind::Item ? ReadItem(Line, Name, C) : ReadSpecial(Match->kind, Line, C));
    if (!Ok) {
      Error = "KelCfg's batch read gave an entry kelcfg-apply cannot read, on line " + std::to_string(LineNumber) +
              ": " + std::string(Line.substr(0, 200));
      return false;
    }
    C.found = true;
    if (C.value.boot) {
      // The pointer stays valid across later lines because C lives in a std::map node, which does
      // not move.
      Described = &*C.value.boot;
      Description = 0;
    }
  }
  auto Order = Out.find("BootOrder");
  if (Order != Out.end() && Order->second.value.boot) {
    // This waits until all lines are read: AddKeptEntries needs the missing flags to keep such
    // entries instead of giving up on their unreadable variables. If it does give up, the order
    // stays as printed and the read still succeeds.
    for (const BootEntry &E : Order->second.value.boot->entries)
      if (E.missing) Order->second.missing.push_back(E.number);
    AddKeptEntries(kEfivarsPath, *Order->second.value.boot);
  }
  return true;
}

} // namespace kelapply
