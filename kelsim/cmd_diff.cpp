// SPDX-License-Identifier: MIT
// kelsim diff: what differs between two machine files, in the change list
// of kelsim try. The second file's items are read one at a time against the
// first machine, so that only one whole machine is ever held.
#include <algorithm>

#include "commands.h"
#include "machine_diff.h"
#include "emulator/machine_compare.h"
#include "emulator/machine_file.h"
#include "operands.h"

namespace kelsim {

namespace {

bool SameDefinition(const Item &A, const Item &B) {
  return A.opcode == B.opcode && A.dataType == B.dataType && A.values == B.values && A.text == B.text &&
         A.optionStrings == B.optionStrings;
}

// B's items, as they come, matched with A's as the change list matches them
// (by name; of several of one name the first with the first, and so on).
// Of B only the items that differ from their match, or have none, are kept;
// A keeps the same. The change list of what is kept is the change list of the
// whole machines.
class ItemMatch {
public:
  explicit ItemMatch(const Machine &A)
      : a_(A), byName_(A.items.size()), taken_(A.items.size()), kept_(A.items.size()) {
    for (size_t K = 0; K < byName_.size(); K++) byName_[K] = K;
    std::stable_sort(byName_.begin(), byName_.end(),
                     [&](size_t X, size_t Y) { return a_.items[X].name < a_.items[Y].name; });
  }

  void Take(Item &&B) {
    ComparePlace(B);
    auto Range = std::equal_range(byName_.begin(), byName_.end(), B.name, NameOrder{a_});
    size_t Start = (size_t)(Range.first - byName_.begin()), Count = (size_t)(Range.second - Range.first);
    if (Count > 0 && taken_[Start] < Count) {
      size_t A = byName_[Start + taken_[Start]++];
      const Item &I = a_.items[A];
      if (I.value == B.value && SameDefinition(I, B)) return;
      kept_[A] = true;
    }
    after_.push_back(std::move(B));
  }

  // Before keeps the items of A that differ or have no match, After the kept
  // items of B; both in their files' order.
  void Finish(Machine &Before, Machine &After) {
    for (size_t K = places_; K < a_.items.size(); K++) NotePlace("item " + std::to_string(K) + " " + a_.items[K].name);
    std::vector<Item> Kept;
    std::vector<bool> Matched(a_.items.size(), false);
    for (size_t Start = 0; Start < byName_.size(); Start++)
      for (size_t N = 0; N < taken_[Start]; N++) Matched[byName_[Start + N]] = true;
    for (size_t K = 0; K < Before.items.size(); K++)
      if (kept_[K] || !Matched[K]) Kept.push_back(std::move(Before.items[K]));
    Before.items = std::move(Kept);
    After.items = std::move(after_);
  }

  // The first item fact, as FirstDifference names facts, in which the two
  // machines differ place by place; "" when none does.
  const std::string &firstDifference() const { return first_; }

private:
  struct NameOrder {
    const Machine &a;
    bool operator()(size_t X, const std::string &Name) const { return a.items[X].name < Name; }
    bool operator()(const std::string &Name, size_t X) const { return Name < a.items[X].name; }
  };

  void NotePlace(const std::string &Fact) {
    if (first_.empty() || Fact < first_) first_ = Fact;
  }

  void ComparePlace(const Item &B) {
    size_t K = places_++;
    std::string Place = "item " + std::to_string(K) + " ";
    if (K >= a_.items.size()) return NotePlace(Place + B.name);
    const Item &A = a_.items[K];
    if (A.name != B.name) return NotePlace(std::min(Place + A.name, Place + B.name));
    if (A.value != B.value) return NotePlace(Place + A.name);
    if (!SameDefinition(A, B)) NotePlace(Place + A.name + " definition");
  }

  const Machine &a_;
  std::vector<size_t> byName_; // A's items by name, then by place
  std::vector<size_t> taken_;  // at the start of each name's run in byName_: how many B has matched
  std::vector<bool> kept_;     // A's items matched by a B item that differs
  std::vector<Item> after_;
  size_t places_ = 0;
  std::string first_;
};

} // namespace

int CmdDiff(const Command &Self, int argc, char **argv) {
  bool Json = false;
  std::vector<std::string> Files;
  if (int Status = ReadTwoFiles(Self, argc, argv, "json", Json, "it compares two MACHINE files", Files);
      Status != kGoOn)
    return Status;

  Machine A, B;
  std::string Error;
  if (!LoadMachineFile(Files[0], A, Error)) return KelsimError(Error);
  ItemMatch Match(A);
  if (!LoadMachineFile(Files[1], B, Error, [&](Item &&I) { Match.Take(std::move(I)); })) return KelsimError(Error);
  Match.Finish(A, B);
  std::vector<Change> Changes = MachineChanges(A, B);
  // The change list shows what a run can change; machines made differently
  // (firmware, catalogue areas, platform, faults) differ all the same. The
  // items were compared place by place as they were read.
  std::string Made;
  if (Changes.empty()) {
    A.items.clear();
    B.items.clear();
    std::string Rest = FirstDifference(A, B);
    const std::string &Items = Match.firstDifference();
    Made = Items.empty() || (!Rest.empty() && Rest < Items) ? Rest : Items;
  }
  int Differ = Changes.empty() && Made.empty() ? 0 : 1;
  if (!Json) {
    std::string Text = ChangesText(Changes, "What changes from " + Files[0] + " to " + Files[1]);
    if (!Made.empty()) Text += "The machines are made differently: " + Made + "\n";
    return PrintOutput(Self, Text, Differ);
  }
  nlohmann::ordered_json Report = {{"changes", ChangesJson(Changes)}};
  if (!Made.empty()) Report["madeDifferently"] = Made;
  return PrintOutput(Self, JsonLine(Report), Differ);
}

} // namespace kelsim
