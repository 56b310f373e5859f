#include "pool.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

static unsigned long mFailAt;
static unsigned long mCount;

void PoolFailAllocation(unsigned long N) {
  mFailAt = N;
  mCount = 0;
}

void *AllocatePool(size_t Size) {
  if (mFailAt != 0 && ++mCount == mFailAt) {
    errno = ENOMEM; // as malloc leaves it
    return NULL;
  }
  // malloc(0) may answer NULL; a zero-sized buffer is still a buffer.
  return malloc(Size == 0 ? 1 : Size);
}

void *AllocateZeroPool(size_t Size) {
  void *Buffer = AllocatePool(Size);
  if (Buffer != NULL) {
    memset(Buffer, 0, Size == 0 ? 1 : Size);
  }
  return Buffer;
}

void FreePool(void *Buffer) { free(Buffer); }
