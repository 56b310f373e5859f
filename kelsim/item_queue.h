// SPDX-License-Identifier: MIT
// Items handed from the thread that reads a machine file to the thread that
// compares them. They go in batches, so that the two threads meet once for a
// few hundred items, and only a few batches are ever in flight: a reader that
// runs ahead waits rather than holding its whole file. A batch comes back to
// the reader once it is taken, and the items in it are freed there, on the
// thread that made them.
#ifndef KELSIM_ITEM_QUEUE_H
#define KELSIM_ITEM_QUEUE_H

#include <stddef.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "emulator/machine.h"

namespace kelsim {

class ItemQueue {
public:
  static constexpr size_t kBatchItems = 128;
  static constexpr size_t kBatchesInFlight = 2;

  // The reader's side. Once the taker has given up, Put drops the item at
  // once and never waits.
  void Put(Item &&I) {
    filling_.push_back(std::move(I));
    if (filling_.size() >= kBatchItems) HandOver(false);
  }
  // The reader's last call, on every path: no item comes after it.
  void End(bool Failed) {
    failed_.store(Failed, std::memory_order_relaxed);
    HandOver(true);
  }

  // The taker's side: the next item, which the taker may move from, or null
  // once the reader has ended and every item was taken. It stays the
  // taker's until the next call.
  Item *Next() {
    if (at_ == taking_.size() && !TakeBatch()) return nullptr;
    return &taking_[at_++];
  }
  // Whether the reader ended by failing; false while it reads.
  bool failed() const { return failed_.load(std::memory_order_relaxed); }
  // The taker wants no more items: what is in flight is dropped, and the
  // reader goes on to its end without waiting.
  void Abandon() {
    std::lock_guard<std::mutex> Lock(mutex_);
    abandoned_ = true;
    full_.clear();
    room_.notify_one();
  }

private:
  void HandOver(bool Last) {
    std::vector<Item> Spent;
    {
      std::unique_lock<std::mutex> Lock(mutex_);
      // The last batch goes in without room: a reader that fails may end
      // while the taker, told of the failure, takes no more.
      room_.wait(Lock, [&] { return Last || abandoned_ || full_.size() < kBatchesInFlight; });
      if (!abandoned_ && !filling_.empty()) full_.push_back(std::move(filling_));
      ended_ = Last;
      if (!spent_.empty()) {
        Spent = std::move(spent_.back());
        spent_.pop_back();
      }
      items_.notify_one();
    }
    // Freed here, on the thread that made them; the room is kept.
    Spent.clear();
    filling_ = std::move(Spent);
    filling_.reserve(kBatchItems);
  }

  bool TakeBatch() {
    std::unique_lock<std::mutex> Lock(mutex_);
    if (!taking_.empty()) spent_.push_back(std::move(taking_));
    taking_.clear();
    at_ = 0;
    items_.wait(Lock, [&] { return ended_ || !full_.empty(); });
    if (full_.empty()) return false;
    taking_ = std::move(full_.front());
    full_.pop_front();
    room_.notify_one();
    return true;
  }

  std::mutex mutex_;
  std::condition_variable room_, items_;
  std::deque<std::vector<Item>> full_;   // handed over, not yet taken
  std::vector<std::vector<Item>> spent_; // taken, back for the reader to free and fill again
  bool ended_ = false, abandoned_ = false;
  std::atomic<bool> failed_{false};
  // Each side's own fields on a cache line of their own, so that one side's
  // step through its items does not take the line from the other's.
  alignas(64) std::vector<Item> filling_; // the reader's
  alignas(64) std::vector<Item> taking_;  // the taker's
  size_t at_ = 0;
};

} // namespace kelsim

#endif
