// SPDX-License-Identifier: MIT
// The pool allocator through which the tool obtains every buffer it names.
// Failures return NULL, never throw; a test hook makes the N-th allocation of
// a run fail so that every failure path can be exercised.
#ifndef KELCFG_POOL_H
#define KELCFG_POOL_H

#include <stddef.h>

void *AllocatePool(size_t Size);
void *AllocateZeroPool(size_t Size);
void FreePool(void *Buffer);

// Makes allocation number N (counted from 1 from this call on) fail; 0 turns
// the hook off.
void PoolFailAllocation(unsigned long N);
// Allocations asked for since PoolFailAllocation was last called, the failed
// one included, so that a test knows whether a run reached the N-th.
unsigned long PoolAllocationCount(void);
// Buffers obtained and not yet released: 0 after a run that released all.
long PoolOutstanding(void);
// Shows each buffer to Watch just before it is released, with the bytes it
// holds, so that a test sees what a released buffer still carried (a
// secret, say); NULL stops it.
void PoolWatchReleases(void (*Watch)(const void *Buffer, size_t Size));

// Owns one pool buffer and releases it on every way out of a scope.
template <typename T> class PoolPtr {
public:
  PoolPtr() = default;
  explicit PoolPtr(T *P) : P_(P) {}
  PoolPtr(const PoolPtr &) = delete;
  PoolPtr &operator=(const PoolPtr &) = delete;
  ~PoolPtr() { FreePool(P_); }
  T *get() const { return P_; }
  T *release() {
    T *P = P_;
    P_ = nullptr;
    return P;
  }
  void reset(T *P = nullptr) {
    FreePool(P_);
    P_ = P;
  }
  explicit operator bool() const { return P_ != nullptr; }

private:
  T *P_ = nullptr;
};

#endif
