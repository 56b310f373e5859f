// SPDX-License-Identifier: MIT
// kelsim diff of machines of many items: the two files are read at once and
// compared place by place while their names agree, then by name from the
// first place where they do not. Wherever that place falls, the change list
// is the one of the whole machines, and a file that cannot be read is told
// as it is on its own, the first file's problem first.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_harness.h"

namespace {

using namespace kelcfg_test;
using nlohmann::json;

// Enough items for the second file to be handed over in many batches.
constexpr int kItems = 1500;

struct Entry {
  std::string name;
  int value;
  std::string text;
};
typedef std::vector<Entry> Entries;

std::string Name(int K) {
  char Text[16];
  snprintf(Text, sizeof Text, "I%04d", K);
  return Text;
}

// I0000 .. I1499, each valued K % 3; "Dup" also stands at 400, 700 and
// 1100, valued 0, 1 and 2.
Entries Catalogue() {
  Entries E;
  for (int K = 0; K < kItems; K++) {
    if (K == 400 || K == 700 || K == 1100) E.push_back({"Dup", K == 400 ? 0 : K == 700 ? 1 : 2, ""});
    E.push_back({Name(K), K % 3, ""});
  }
  return E;
}

json MachineOf(const Entries &E) {
  json Items = json::array();
  for (const Entry &I : E) Items.push_back({{"name", I.name}, {"value", I.value}, {"text", I.text}});
  return {{"format", 1}, {"items", Items}};
}

// The place of the item of that name in the catalogue (the first, for Dup).
size_t At(const Entries &E, const std::string &Name) {
  for (size_t K = 0; K < E.size(); K++)
    if (E[K].name == Name) return K;
  ADD_FAILURE() << Name << " is not in the catalogue";
  return 0;
}

TEST(TwinDiff, ChangesWhereverTheNamesStopAgreeingPlaceByPlace) {
  const struct {
    const char *what;
    std::function<void(Entries &)> change; // of the catalogue, for the second file
    std::string lines;                     // after "What changes from A to B"
    int status;
  } kCases[] = {
      {"the same items", [](Entries &) {}, ": none\n", 0},
      {"an item inserted first",
       [](Entries &E) {
         E.insert(E.begin(), {"New", 1, ""});
       },
       ":\n  New: absent -> 0x1\n", 1},
      {"an item inserted early, with a value changed after it",
       [](Entries &E) {
         E.insert(E.begin() + 2, {"New", 1, ""});
         E[At(E, "I0900")].value = 2;
       },
       ":\n  I0900: 0x0 -> 0x2\n  New: absent -> 0x1\n", 1},
      {"an item added at the end",
       [](Entries &E) {
         E.push_back({"New", 0, ""});
       },
       ":\n  New: absent -> 0x0\n", 1},
      {"the last two items gone", [](Entries &E) { E.resize(E.size() - 2); },
       ":\n  I1498: 0x1 -> absent\n  I1499: 0x2 -> absent\n", 1},
      {"a renamed item, with a value changed before it",
       [](Entries &E) {
         E[At(E, "I0010")].value = 0;
         E[At(E, "I0600")].name = "Renamed";
       },
       ":\n  I0010: 0x1 -> 0x0\n  I0600: 0x0 -> absent\n  Renamed: absent -> 0x0\n", 1},
      {"values and a text changed, the names all in place",
       [](Entries &E) {
         E[At(E, "I0000")].value = 1;
         E[At(E, "I0127")].text = "other";
         E[At(E, "I0128")].value = 0;
         E[At(E, "I1499")].value = 0;
       },
       ":\n  I0000: 0x0 -> 0x1\n  I0127: 0x1 -> 0x1 (defined differently)\n  I0128: 0x2 -> 0x0\n"
       "  I1499: 0x2 -> 0x0\n",
       1},
      // Items of one name pair in turn: the second Dup here meets the first
      // Dup there, before and after the place where the names part.
      {"the first of three items of one name gone", [](Entries &E) { E.erase(E.begin() + (long)At(E, "Dup")); },
       ":\n  Dup: 0x0 -> 0x1\n  Dup: 0x1 -> 0x2\n  Dup: 0x2 -> absent\n", 1},
      {"the second of three items of one name changed in place", [](Entries &E) { E[At(E, "I0700") - 1].value = 5; },
       ":\n  Dup: 0x1 -> 0x5\n", 1},
      {"an item of that name added early",
       [](Entries &E) {
         E.insert(E.begin() + 5, {"Dup", 0, ""});
       },
       ":\n  Dup: 0x1 -> 0x0\n  Dup: 0x2 -> 0x1\n  Dup: absent -> 0x2\n", 1},
      // The same items in another order: no change, made differently at the
      // first place in the facts' order.
      {"two items swapped", [](Entries &E) { std::swap(E[At(E, "I0999")], E[At(E, "I1000")]); },
       ": none\nThe machines are made differently: item 1001 I0999\n", 1},
      {"the first item moved to the end", [](Entries &E) { std::rotate(E.begin(), E.begin() + 1, E.end()); },
       ": none\nThe machines are made differently: item 0 I0000\n", 1},
  };
  TestMachine A = TestMachine::FromJson(MachineOf(Catalogue()));
  for (const auto &C : kCases) {
    Entries E = Catalogue();
    C.change(E);
    TestMachine B = TestMachine::FromJson(MachineOf(E));
    ProcessResult R = RunProcess({KelsimPath(), "diff", A.path(), B.path()});
    EXPECT_EQ(R.out, "What changes from " + A.path() + " to " + B.path() + C.lines) << C.what;
    EXPECT_EQ(R.err, "") << C.what;
    EXPECT_EQ(R.status, C.status) << C.what;
  }
}

// "not valid JSON" as the JSON library words a file that ends in ",}" on
// one line.
std::string LateSyntaxError(const json &Machine, std::string &Text) {
  Text = Machine.dump();
  Text.insert(Text.size() - 1, ",");
  return "not valid JSON: parse error at line 1, column " + std::to_string(Text.size()) +
         ": syntax error while parsing object key - unexpected '}'; expected string literal";
}

TEST(TwinDiff, AFileThatCannotBeReadIsToldFirstFileFirst) {
  ScopedTempDir Dir;
  const std::string Good = Dir.File("good.json"), Moved = Dir.File("moved.json"), Late = Dir.File("late.json"),
                    MovedLate = Dir.File("moved-late.json"), BadItem = Dir.File("bad-item.json"),
                    BadPart = Dir.File("bad-part.json"), ShortLate = Dir.File("short-late.json"),
                    Missing = Dir.File("missing.json");
  WriteFile(Good, MachineOf(Catalogue()).dump());
  Entries E = Catalogue();
  E.insert(E.begin(), {"New", 1, ""});
  WriteFile(Moved, MachineOf(E).dump());
  std::string Text;
  const std::string LateProblem = LateSyntaxError(MachineOf(Catalogue()), Text);
  WriteFile(Late, Text);
  const std::string MovedLateProblem = LateSyntaxError(MachineOf(E), Text);
  WriteFile(MovedLate, Text);
  // Fewer items than the second reader may hand over before it waits for
  // the first: it reaches its problem with its batches all in flight.
  E = Catalogue();
  E.resize(450);
  const std::string ShortLateProblem = LateSyntaxError(MachineOf(E), Text);
  WriteFile(ShortLate, Text);
  json Bad = MachineOf(Catalogue());
  Bad["items"][1400]["width"] = 3;
  WriteFile(BadItem, Bad.dump());
  Bad = MachineOf(Catalogue());
  Bad["variables"] = json::array({{{"hex", "00"}}});
  WriteFile(BadPart, Bad.dump());
  const std::string Twice = Dir.File("twice.json");
  WriteFile(Twice, R"({"format": 1, "items": [{"name": "X"}], "items": [{"name": "Y"}]})");
  const std::string NotThere = "cannot open: No such file or directory";
  const struct {
    std::string a, b;
    std::string error; // the whole of standard error
  } kCases[] = {
      {Missing, Good, Missing + ": " + NotThere},
      {Good, Missing, Missing + ": " + NotThere},
      {Missing, Missing + "2", Missing + ": " + NotThere},
      // The second reader fails at once, the first only at its end.
      {Late, Missing, Late + ": " + LateProblem},
      {BadItem, Missing, BadItem + ": items[1400].width: must be 1, 2, 4 or 8"},
      {BadPart, Late, BadPart + ": variables[0].name: missing: every variable needs a name"},
      {Late, Late, Late + ": " + LateProblem},
      // The first file fails while the second waits for it, in step and not.
      {BadItem, Good, BadItem + ": items[1400].width: must be 1, 2, 4 or 8"},
      {BadItem, Moved, BadItem + ": items[1400].width: must be 1, 2, 4 or 8"},
      // The second file fails at its end while the first is fine, in step
      // and not.
      {Good, Late, Late + ": " + LateProblem},
      {Good, MovedLate, MovedLate + ": " + MovedLateProblem},
      {Moved, Late, Late + ": " + LateProblem},
      {Moved, ShortLate, ShortLate + ": " + ShortLateProblem},
      {Good, BadItem, BadItem + ": items[1400].width: must be 1, 2, 4 or 8"},
      {Good, BadPart, BadPart + ": variables[0].name: missing: every variable needs a name"},
      {Good, Dir.path(), Dir.path() + ": cannot read: Is a directory"},
      // Items given twice: the last mention would count, and the first
      // one's are compared already.
      {Twice, Good, Twice + ": items: given twice; a file read an item at a time must give its items once"},
      {Good, Twice, Twice + ": items: given twice; a file read an item at a time must give its items once"},
  };
  for (const auto &C : kCases) {
    // A run that hangs is ended by timeout(1), with its status 124.
    ProcessResult R = RunProcess({"/usr/bin/timeout", "20", KelsimPath(), "diff", C.a, C.b});
    EXPECT_EQ(R.err, "kelsim: " + C.error + "\n");
    EXPECT_EQ(R.out, "") << C.error;
    EXPECT_EQ(R.status, 125) << C.error;
  }
}

} // namespace
