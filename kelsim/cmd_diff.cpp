// SPDX-License-Identifier: MIT
// kelsim diff: what differs between two machine files, in the change list
// of kelsim try. The two files are read at once, the second on a thread of
// its own, and their items compared as they come: while the names agree
// place by place, an equal pair is dropped at once and neither machine
// holds it. From the first place where they do not, the first file's
// remaining items are held and the second's matched against them by name,
// the second's reader waiting meanwhile, so that at most one whole machine
// is ever held.
#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "commands.h"
#include "item_queue.h"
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

bool SameItem(const Item &A, const Item &B) { return A.value == B.value && SameDefinition(A, B); }

// The first item fact, as FirstDifference names facts, in which the two
// machines differ place by place; "" when none does.
class PlaceFacts {
public:
  void Compare(size_t K, const Item &A, const Item &B) {
    if (A.name != B.name) return Note(K, std::min(A.name, B.name));
    if (A.value != B.value) return Note(K, A.name);
    if (!SameDefinition(A, B)) Note(K, A.name + " definition");
  }
  // Place K holds an item in one machine only.
  void Only(size_t K, const std::string &Name) { Note(K, Name); }
  const std::string &first() const { return first_; }

private:
  void Note(size_t K, const std::string &Name) {
    std::string Fact = "item " + std::to_string(K) + " " + Name;
    if (first_.empty() || Fact < first_) first_ = std::move(Fact);
  }
  std::string first_;
};

// B's items from the place where the names first differ on, matched with
// A's from there on as the change list matches them (by name; of several of
// one name the first with the first, and so on). Before that place the names
// agreed place by place, so each name has been used as often in A as in B
// and the n-th of a name here is still the n-th with the n-th. Of B only the
// items that differ from their match, or have none, are kept; of A the same.
class ItemMatch {
public:
  // The rest: A's items from From on, the first of them at place First;
  // fewer than kMostRest.
  ItemMatch(std::vector<Item> &A, size_t From, size_t First, PlaceFacts &Facts, std::vector<Item> &KeptB)
      : a_(A), from_(From), first_(First), places_(First), facts_(Facts), keptB_(KeptB), byName_(A.size() - From),
        taken_(byName_.size()), kept_(byName_.size()) {
    const Item *Rest = a_.data() + from_;
    for (size_t K = 0; K < byName_.size(); K++) byName_[K] = (Index)K;
    std::stable_sort(byName_.begin(), byName_.end(), [&](Index X, Index Y) { return Rest[X].name < Rest[Y].name; });
  }

  // B's item at the next place; moved from only when it is kept.
  void Take(Item &B) {
    const Item *Rest = a_.data() + from_;
    size_t K = places_++;
    if (K - first_ < byName_.size())
      facts_.Compare(K, Rest[K - first_], B);
    else
      facts_.Only(K, B.name);
    auto Range = std::equal_range(byName_.begin(), byName_.end(), B.name, NameOrder{Rest});
    size_t Start = (size_t)(Range.first - byName_.begin()), Count = (size_t)(Range.second - Range.first);
    if (Count > 0 && taken_[Start] < Count) {
      Index A = byName_[Start + taken_[Start]++];
      if (SameItem(Rest[A], B)) return;
      kept_[A] = true;
    }
    keptB_.push_back(std::move(B));
  }

  // Leaves in A, in place and in its order, the items before the rest and
  // the kept items of the rest.
  void Finish() {
    for (size_t K = places_ - first_; K < byName_.size(); K++) facts_.Only(first_ + K, a_[from_ + K].name);
    std::vector<bool> Matched(byName_.size(), false);
    for (size_t Start = 0; Start < byName_.size(); Start++)
      for (size_t N = 0; N < taken_[Start]; N++) Matched[byName_[Start + N]] = true;
    size_t To = from_;
    for (size_t K = 0; K < byName_.size(); K++) {
      if (!kept_[K] && Matched[K]) continue;
      if (To != from_ + K) a_[To] = std::move(a_[from_ + K]);
      To++;
    }
    a_.erase(a_.begin() + (ptrdiff_t)To, a_.end());
  }

  // The index holds places of the rest in 32 bits, half the memory of
  // full-width ones beside a whole machine.
  typedef uint32_t Index;
  static constexpr size_t kMostRest = UINT32_MAX;

private:
  struct NameOrder {
    const Item *rest;
    bool operator()(Index X, const std::string &Name) const { return rest[X].name < Name; }
    bool operator()(const std::string &Name, Index X) const { return Name < rest[X].name; }
  };

  std::vector<Item> &a_;
  size_t from_, first_, places_;
  PlaceFacts &facts_;
  std::vector<Item> &keptB_;
  std::vector<Index> byName_; // the rest by name, then by place
  std::vector<Index> taken_;  // at the start of each name's run in byName_: how many B has matched
  std::vector<bool> kept_;    // the rest's items matched by a B item that differs
};

// A's items as its reader gives them, each against B's item of the same
// place from B's queue while the names agree.
class ItemsInStep {
public:
  // RoomForA: how many items A is likely to hold, so that its held items
  // are not moved as they grow.
  ItemsInStep(ItemQueue &B, size_t RoomForA) : queueB_(B), roomForA_(RoomForA) {}

  void TakeA(Item &&A) {
    if (state_ == kDropping) return;
    if (state_ == kApart) {
      // B's reader failed: the diff ends with a message, and A's items need
      // not be held until then.
      if (queueB_.failed()) return Drop();
      return HoldA(std::move(A));
    }
    Item *B = queueB_.Next();
    if (B == nullptr && queueB_.failed()) return Drop();
    if (B == nullptr || B->name != A.name) {
      state_ = kApart;
      apartFrom_ = a_.size();
      if (B != nullptr) firstApartB_.push_back(std::move(*B));
      return HoldA(std::move(A));
    }
    size_t K = places_++;
    if (SameItem(A, *B)) return;
    facts_.Compare(K, A, *B);
    HoldA(std::move(A));
    b_.push_back(std::move(*B));
  }

  // After A was read whole: B's remaining items against A's, and the kept
  // items of both into Before and After.
  void Finish(Machine &Before, Machine &After) {
    if (state_ == kInStep) apartFrom_ = a_.size();
    ItemMatch Match(a_, apartFrom_, places_, facts_, b_);
    for (Item &B : firstApartB_) Match.Take(B);
    while (Item *B = queueB_.Next()) Match.Take(*B);
    Match.Finish();
    Before.items = std::move(a_);
    After.items = std::move(b_);
  }

  const std::string &firstDifference() const { return facts_.first(); }
  // A had more items to hold than the index of B's match can place.
  bool tooMany() const { return tooMany_; }

private:
  void HoldA(Item &&A) {
    if (a_.size() >= ItemMatch::kMostRest) {
      tooMany_ = true;
      return Drop();
    }
    if (a_.empty()) a_.reserve(roomForA_);
    a_.push_back(std::move(A));
  }
  void Drop() {
    state_ = kDropping;
    a_ = std::vector<Item>();
  }

  enum { kInStep, kApart, kDropping } state_ = kInStep;
  ItemQueue &queueB_;
  size_t roomForA_;
  size_t places_ = 0;    // the places compared in step
  size_t apartFrom_ = 0; // where in a_ the items from the first place apart start
  // A's items held: those kept in step, then all from the first place apart.
  std::vector<Item> a_;
  std::vector<Item> b_;           // B's kept items
  std::vector<Item> firstApartB_; // B's item at the first place apart, taken before A was whole
  PlaceFacts facts_;
  bool tooMany_ = false;
};

// An item as kelsim writes it takes 150 bytes or more: room for that many
// in a file of Size bytes, never touched where the items are fewer.
size_t ItemRoom(const std::string &Path) {
  struct stat S;
  return stat(Path.c_str(), &S) == 0 && S_ISREG(S.st_mode) ? (size_t)S.st_size / 128 : 0;
}

// The change list shows what a run can change; machines made differently
// (firmware, catalogue areas, platform, faults) differ all the same. The
// items were compared place by place as they were read.
int Report(const Command &Self, const std::vector<std::string> &Files, bool Json, Machine &A, Machine &B,
           const std::string &ItemFact) {
  std::vector<Change> Changes = MachineChanges(A, B);
  std::string Made;
  if (Changes.empty()) {
    A.items.clear();
    B.items.clear();
    std::string Rest = FirstDifference(A, B);
    Made = ItemFact.empty() || (!Rest.empty() && Rest < ItemFact) ? Rest : ItemFact;
  }
  int Differ = Changes.empty() && Made.empty() ? 0 : 1;
  if (!Json) {
    std::string Text = ChangesText(Changes, "What changes from " + Files[0] + " to " + Files[1]);
    if (!Made.empty()) Text += "The machines are made differently: " + Made + "\n";
    return PrintOutput(Self, Text, Differ);
  }
  nlohmann::ordered_json Out = {{"changes", ChangesJson(Changes)}};
  if (!Made.empty()) Out["madeDifferently"] = Made;
  return PrintOutput(Self, JsonLine(Out), Differ);
}

} // namespace

int CmdDiff(const Command &Self, int argc, char **argv) {
  bool Json = false;
  std::vector<std::string> Files;
  if (int Status = ReadTwoFiles(Self, argc, argv, "json", Json, "it compares two MACHINE files", Files);
      Status != kGoOn)
    return Status;

  Machine A, B;
  std::string ErrorA, ErrorB;
  bool ReadB = false;
  ItemQueue QueueB;
  std::thread ReaderB;
  try {
    ReaderB = std::thread([&] {
      ReadB = LoadMachineFile(Files[1], B, ErrorB, [&](Item &&I) { QueueB.Put(std::move(I)); });
      QueueB.End(!ReadB);
    });
  } catch (const std::system_error &E) {
    return KelsimError("diff: cannot start the reader of " + Files[1] + ": " + E.code().message());
  }
  ItemsInStep Items(QueueB, ItemRoom(Files[0]));
  bool ReadA = LoadMachineFile(Files[0], A, ErrorA, [&](Item &&I) { Items.TakeA(std::move(I)); });
  if (!ReadA || Items.tooMany())
    QueueB.Abandon();
  else if (!QueueB.failed())
    Items.Finish(A, B);
  ReaderB.join();
  // A's problem is told first, whichever reader failed first.
  if (!ReadA) return KelsimError(ErrorA);
  if (!ReadB) return KelsimError(ErrorB);
  if (Items.tooMany())
    return KelsimError("diff: " + Files[0] + ": more items than diff can hold (" +
                       std::to_string(ItemMatch::kMostRest) + ")");
  return Report(Self, Files, Json, A, B, Items.firstDifference());
}

} // namespace kelsim
