// SPDX-License-Identifier: MIT
// Setup values: get and set one item (50, 49) and record arrays (52, 51).
//
// Values are stored at the item's width and never judged. An ordered list's
// elements travel one per request or record: successive requests or records
// that name the same list take its successive elements, from the first on
// and round again after the last.
#include <string.h>

#include "smi.h"
#include "session.h"

namespace kelsim {

namespace {

constexpr uint32_t kRecordSize = sizeof(UPDATE_VALUE_PARAMETER);
constexpr uint32_t kPieceBytes = 4032;      // 56 records
constexpr uint32_t kSetManyMoreSize = 4096; // a set-many piece after which more follow
constexpr uint32_t kRecordSlots = SMI_BUFFER_SIZE / kRecordSize;

UPDATE_VALUE_PARAMETER RecordAt(const SMI_FLASH_DATA &Mailbox, uint32_t Slot) {
  UPDATE_VALUE_PARAMETER Record;
  memcpy(&Record, Mailbox.Buffer + (size_t)Slot * kRecordSize, kRecordSize);
  return Record;
}

// The name a record carries; empty when its field holds no terminator,
// which no item's name can match.
std::string RecordName(const UPDATE_VALUE_PARAMETER &Record, bool &Terminated) {
  size_t Length = strnlen(Record.NameString, NAME_STRING_SIZE);
  Terminated = Length < NAME_STRING_SIZE;
  return std::string(Record.NameString, Length);
}

Item *FindItem(SmiRequest &R, const UPDATE_VALUE_PARAMETER &Record) {
  bool Terminated = false;
  std::string Name = RecordName(Record, Terminated);
  if (!Terminated) return nullptr;
  auto &Index = R.session.itemByName;
  if (Index.empty()) {
    for (size_t I = 0; I < R.machine.items.size(); I++) Index.emplace(R.machine.items[I].name, I);
  }
  auto It = Index.find(Name);
  return It == Index.end() ? nullptr : &R.machine.items[It->second];
}

size_t ItemIndex(SmiRequest &R, const Item &I) { return (size_t)(&I - R.machine.items.data()); }

uint64_t Element(const Item &I, uint32_t K) { return K < I.value.size() ? I.value[K] : 0; }

void Store(SmiRequest &R, Item &I, uint32_t K, uint64_t Value) {
  Value &= WidthMask(I.dataType);
  if (I.value.size() <= K) I.value.resize(K + 1, 0);
  if (I.value[K] == Value) return;
  I.value[K] = Value;
  R.session.MarkModified();
}

void TraceRecord(SmiRequest &R, const UPDATE_VALUE_PARAMETER &Record) {
  bool Terminated = false;
  R.trace["name"] = RecordName(Record, Terminated);
}

// The element a record of an array stands for: the next one of the list
// named by the array's previous record, else the first.
uint32_t ArrayElement(SmiRequest &R, const Item &I) {
  auto &A = R.session.arrays;
  uint32_t Elements = ElementCount(I);
  uint32_t K = IsOrderedList(I) && Elements != 0 && A.lastName == I.name ? (A.lastElement + 1) % Elements : 0;
  A.lastName = I.name;
  A.lastElement = K;
  return K;
}

uint32_t NamedRecords(const SMI_FLASH_DATA &Mailbox) {
  uint32_t Count = 0;
  for (uint32_t Slot = 0; Slot < kRecordSlots; Slot++) {
    if (Mailbox.Buffer[(size_t)Slot * kRecordSize] != 0) Count++;
  }
  return Count;
}

bool RefuseArray(SmiRequest &R) {
  R.session.arrays.open = 0;
  R.mailbox.ReturnCode = EFI_INVALID_PARAMETER;
  return false;
}

// Checks an array request that carries Bytes of records: its continuation
// flag, its length and its names. Fills Items with the item of each record
// (null for an empty name); false, with the answer given, when it is refused.
bool BeginArray(SmiRequest &R, uint32_t Bytes, std::vector<Item *> &Items) {
  SMI_FLASH_DATA &Mailbox = R.mailbox;
  TraceRecordCount(Mailbox, R.trace);
  bool Continues = Mailbox.Offset == 1 && R.session.arrays.open == Mailbox.SubFunction;
  if ((Mailbox.Offset != 0 && !Continues) || Bytes > kPieceBytes || Bytes % kRecordSize != 0) return RefuseArray(R);
  for (uint32_t Slot = 0; Slot < Bytes / kRecordSize; Slot++) {
    UPDATE_VALUE_PARAMETER Record = RecordAt(Mailbox, Slot);
    Item *I = Record.NameString[0] == 0 ? nullptr : FindItem(R, Record);
    if (Record.NameString[0] != 0 && I == nullptr) return RefuseArray(R);
    Items.push_back(I);
  }
  if (Mailbox.Offset == 0) {
    R.session.arrays.lastName.clear();
    R.session.arrays.lastElement = 0;
  }
  return true;
}

} // namespace

// The value as the mailbox holds it: sent (49), or answered (50) when the
// service has answered.
void TraceValueRecord(const SMI_FLASH_DATA &Mailbox, nlohmann::ordered_json &Trace) {
  UPDATE_VALUE_PARAMETER Record = RecordAt(Mailbox, 0);
  bool Terminated = false;
  Trace["name"] = RecordName(Record, Terminated);
  Trace["value"] = TraceNumber(Record.ModifyValue);
}

void TraceRecordCount(const SMI_FLASH_DATA &Mailbox, nlohmann::ordered_json &Trace) {
  Trace["records"] = NamedRecords(Mailbox);
}

void ServeSetValue(SmiRequest &R) {
  UPDATE_VALUE_PARAMETER Record = RecordAt(R.mailbox, 0);
  TraceRecord(R, Record);
  R.trace["value"] = TraceNumber(Record.ModifyValue);
  auto &S = R.session.orderedSet;
  Item *I = FindItem(R, Record);
  if (I == nullptr || (IsOrderedList(*I) && ElementCount(*I) == 0)) {
    S.valid = false;
    R.mailbox.ReturnCode = EFI_INVALID_PARAMETER;
    return;
  }
  if (!IsOrderedList(*I)) {
    S.valid = false;
    Store(R, *I, 0, Record.ModifyValue);
  } else {
    size_t Index = ItemIndex(R, *I);
    uint32_t K = S.valid && S.item == Index ? S.next : 0;
    Store(R, *I, K, Record.ModifyValue);
    S.valid = true;
    S.item = Index;
    S.next = (K + 1) % ElementCount(*I);
  }
  R.mailbox.ReturnCode = EFI_SUCCESS;
}

void ServeGetValue(SmiRequest &R) {
  UPDATE_VALUE_PARAMETER Record = RecordAt(R.mailbox, 0);
  TraceRecord(R, Record);
  auto &G = R.session.orderedGet;
  Item *I = FindItem(R, Record);
  if (I == nullptr) {
    G.valid = false;
    R.mailbox.ReturnCode = EFI_INVALID_PARAMETER;
    return;
  }
  if (!IsOrderedList(*I)) {
    G.valid = false;
    Record.ModifyValue = Element(*I, 0);
  } else {
    // A request that comes back exactly as the last answer left it asks for
    // the next element.
    bool Repeat = G.valid && memcmp(&G.answer, &Record, kRecordSize) == 0;
    uint32_t Elements = ElementCount(*I);
    uint32_t K = Repeat ? G.next : 0;
    Record.ModifyValue = Element(*I, K);
    G.valid = true;
    G.item = ItemIndex(R, *I);
    G.next = Elements == 0 ? 0 : (K + 1) % Elements;
    G.answer = Record;
  }
  memcpy(R.mailbox.Buffer, &Record, kRecordSize);
  R.trace["value"] = TraceNumber(Record.ModifyValue);
  R.mailbox.ReturnCode = EFI_SUCCESS;
}

void ServeSetValues(SmiRequest &R) {
  uint32_t Size = R.mailbox.Size; // a copy: the record is packed
  bool More = Size == kSetManyMoreSize;
  std::vector<Item *> Items;
  if (!BeginArray(R, More ? kPieceBytes : Size, Items)) return;
  for (size_t Slot = 0; Slot < Items.size(); Slot++) {
    Item *I = Items[Slot];
    if (I == nullptr || (IsOrderedList(*I) && ElementCount(*I) == 0)) continue;
    Store(R, *I, ArrayElement(R, *I), RecordAt(R.mailbox, (uint32_t)Slot).ModifyValue);
  }
  R.session.arrays.open = More ? SUBFUNCTION_SET_VALUES : 0;
  R.mailbox.ReturnCode = EFI_SUCCESS;
}

void ServeGetValues(SmiRequest &R) {
  std::vector<Item *> Items;
  if (!BeginArray(R, R.mailbox.Size, Items)) return;
  for (size_t Slot = 0; Slot < Items.size(); Slot++) {
    if (Items[Slot] == nullptr) continue;
    uint64_t Value = Element(*Items[Slot], ArrayElement(R, *Items[Slot]));
    memcpy(R.mailbox.Buffer + Slot * kRecordSize + offsetof(UPDATE_VALUE_PARAMETER, ModifyValue), &Value,
           sizeof Value);
  }
  // Only a full piece may be followed by more.
  R.session.arrays.open = R.mailbox.Size == kPieceBytes ? SUBFUNCTION_GET_VALUES : 0;
  R.mailbox.ReturnCode = EFI_SUCCESS;
}

} // namespace kelsim
