// SPDX-License-Identifier: MIT
#include "pool.h"

#include <errno.h>
#include <malloc.h>
#include <stdlib.h>
#include <string.h>

static unsigned long mFailAt;
static unsigned long mCount;
static long mOutstanding;
static void (*mWatch)(const void *Buffer, size_t Size);

void PoolWatchReleases(void (*Watch)(const void *Buffer, size_t Size)) { mWatch = Watch; }

void PoolFailAllocation(unsigned long N) {
  mFailAt = N;
  mCount = 0;
}

unsigned long PoolAllocationCount(void) { return mCount; }

long PoolOutstanding(void) { return mOutstanding; }

void *AllocatePool(size_t Size) {
  if (++mCount == mFailAt) {
    errno = ENOMEM; // as malloc leaves it
    return NULL;
  }
  // malloc(0) may answer NULL; a zero-sized buffer is still a buffer.
  void *Buffer = malloc(Size == 0 ? 1 : Size);
  if (Buffer != NULL) {
    mOutstanding++;
  }
  return Buffer;
}

void *AllocateZeroPool(size_t Size) {
  void *Buffer = AllocatePool(Size);
  if (Buffer != NULL) {
    memset(Buffer, 0, Size == 0 ? 1 : Size);
  }
  return Buffer;
}

void FreePool(void *Buffer) {
  if (Buffer != NULL) {
    mOutstanding--;
    if (mWatch != NULL) mWatch(Buffer, malloc_usable_size(Buffer));
  }
  free(Buffer);
}
