// SPDX-License-Identifier: MIT
// A server's twin from its dump: the dump's parts in their order (the setup
// items, then the boot order, the two group orders and the language), each
// read by its own reader, every line the readers cannot take reported with
// its number.
#include "dump_import.h"

#include "dump_reader.h"
#include "emulator/machine_items.h"

namespace kelsim {

using nlohmann::json;

const char kBootOptionFailure[] =
    "KelCfg could not read a boot option that BootOrder names, so the dump does not show the boot order; remove "
    "the boot order lines and this one to import the twin without a boot order";

bool StartsVariableLines(std::string_view L) {
  for (std::string_view Head : {"BootOrder =", "UefiBootGroupOrder =", "LegacyBootGroupOrder =", "PlatformLang ="})
    if (L.substr(0, Head.size()) == Head && L.substr(Head.size(), 3) != " 0x") return true;
  return false;
}

namespace {

// The parts after the items, in the order the dump prints them; each at
// most once.
enum Part { kItems, kBootOrder, kUefiGroups, kLegacyGroups, kLanguage };

Part PartOf(const DumpCursor &C) {
  std::string_view L = C.Line();
  auto Starts = [&](std::string_view Head) { return L.substr(0, Head.size()) == Head; };
  if (Starts("BootOrder =")) return kBootOrder;
  if (Starts("UefiBootGroupOrder =")) return kUefiGroups;
  if (Starts("LegacyBootGroupOrder =")) return kLegacyGroups;
  if (Starts("PlatformLang = ") || (C.LastLine() && !L.empty() && L.back() == ')')) return kLanguage;
  return kItems;
}

// The items are read by the importer itself, which knows whether they may
// still come.
Took ReadVariablePart(Part P, DumpCursor &C, TwinParts &T, std::string &Problem) {
  switch (P) {
  case kItems: return Took::No;
  case kBootOrder: return ReadBootOrderLines(C, T, Problem);
  case kUefiGroups:
  case kLegacyGroups: return ReadGroupOrderLine(C, T, Problem);
  case kLanguage: return ReadLanguageLine(C, T, Problem);
  }
  return Took::No;
}

bool IsItemLine(const DumpCursor &C) {
  DumpCursor Copy = C;
  TwinParts Scratch; // counts the item, keeps nothing
  std::string Ignored;
  return ReadItemLines(Copy, Scratch, Ignored) == Took::Yes;
}

class Importer {
public:
  Importer(DumpText &Dump, const DumpItemSink &EachItem) : dump_(Dump), cursor_(Dump) { parts_.onItem = EachItem; }
  void Run(std::vector<DumpProblem> &Problems);
  TwinParts &parts() { return parts_; }

private:
  Took ReadEntry(std::string &Problem);

  DumpText &dump_;
  DumpCursor cursor_;
  TwinParts parts_;
  Part reached_ = kItems;
  // Why an item line whose head alone was taken could not be read whole.
  std::string joined_;
};

Took Importer::ReadEntry(std::string &Problem) {
  std::string_view L = cursor_.Line();
  if (L.find('\0') != std::string_view::npos) {
    Problem = "the line holds a NUL byte, which a dump does not";
    return Took::Bad;
  }
  if (IsBootOptionFailure(L)) {
    Problem = kBootOptionFailure;
    return Took::Bad;
  }
  Part P = PartOf(cursor_);
  if (P != kItems && P <= reached_) {
    Problem = "out of place: a dump shows the boot order, the UEFI and the legacy group order and the language "
              "once each, in this order, after the setup items";
    return Took::Bad;
  }
  Took Result = ReadVariablePart(P, cursor_, parts_, Problem);
  if (Result == Took::Yes) reached_ = P;
  if (Result != Took::No) return Result;
  if (reached_ == kItems) return ReadItemLines(cursor_, parts_, Problem);
  if (!IsItemLine(cursor_)) return Took::No;
  Problem = "a setup item line after the boot order, group order or language lines; a dump shows every setup item "
            "first";
  return Took::Bad;
}

void Importer::Run(std::vector<DumpProblem> &Problems) {
  while (!cursor_.AtEnd()) {
    dump_.Release(cursor_.Offset());
    bool Joined = !cursor_.AtLineStart();
    std::string Problem;
    Took Result = ReadEntry(Problem);
    if (Result == Took::Yes) {
      joined_ = cursor_.AtLineStart() ? "" : Problem;
      continue;
    }
    if (Result == Took::No)
      Problem = Joined && !joined_.empty() ? joined_
                : cursor_.Line().empty()   ? "an empty line, which a dump does not hold"
                                           : "not a line that KelCfg -dump prints";
    Problems.push_back({cursor_.LineNumber(), Problem});
    joined_.clear();
    cursor_.NextLine();
  }
}

} // namespace

bool ImportDump(DumpText &Dump, const std::string &DumpName, json &Doc, std::vector<DumpProblem> &Problems,
                const DumpItemSink &EachItem) {
  Dump.KeepLinesFrom(StartsVariableLines);
  Importer I(Dump, EachItem);
  I.Run(Problems);
  TwinParts &T = I.parts();
  if (T.itemCount == 0 && Problems.empty() && Dump.error().empty())
    Problems.push_back({1, "no setup item line: a dump shows every setup item of the firmware first"});
  Doc = {{"format", 1}, {"importedFrom", DumpName}, {"items", json::array()}, {"variables", std::move(T.variables)}};
  // A firmware without item texts or option texts shows none on any line.
  json Areas = json::object();
  if (T.itemTextsMissing > 0 && T.itemTextsShown == 0) Areas["texts"] = nullptr;
  if (T.optionTextsMissing > 0 && T.optionTextsShown == 0) Areas["optionStrings"] = nullptr;
  if (!Areas.empty()) Doc["areas"] = std::move(Areas);
  return Problems.empty() && Dump.error().empty();
}

bool ImportDump(std::string_view Dump, const std::string &DumpName, json &Doc, std::vector<DumpProblem> &Problems) {
  DumpText Text(Dump);
  json Items = json::array();
  bool Read = ImportDump(Text, DumpName, Doc, Problems, [&](Item &&I) {
    Items.push_back(ItemToJson(I));
    Items.back().erase("value");
  });
  Doc["items"] = std::move(Items);
  return Read;
}

} // namespace kelsim
