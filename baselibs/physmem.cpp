// SPDX-License-Identifier: MIT
// Copying physical memory and raising a software SMI.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "baselibs.h"
#include "platform.h"
#include "pool.h"

int myread(int fd, UINT8 *buf, size_t count, const char *prefix) {
  size_t Done = 0;
  while (Done < count) {
    ssize_t Got = read(fd, buf + Done, count - Done);
    if (Got == 0) {
      break;
    }
    if (Got < 0) {
      if (errno == EINTR) {
        continue;
      }
      perror(prefix);
      return -1;
    }
    Done += (size_t)Got;
  }
  if (Done != count) {
    fprintf(stderr, "%s: Unexpected end of file\n", prefix);
    return -1;
  }
  return 0;
}

// Copies through a read-only mapping; false when the device cannot be mapped.
static bool CopyMapped(int Fd, off_t base, size_t len, const char *devmem, void *Buffer) {
  long PageSize = sysconf(_SC_PAGESIZE);
  off_t PageBase = base - (base % PageSize);
  size_t Length = (size_t)(base - PageBase) + len;
  void *Map = PlatformMap(Length, PROT_READ, MAP_SHARED, Fd, PageBase);
  if (Map == MAP_FAILED) {
    return false;
  }
  memcpy(Buffer, (UINT8 *)Map + (base - PageBase), len);
  if (munmap(Map, Length) != 0) {
    fprintf(stderr, "%s: ", devmem);
    perror("munmap");
  }
  return true;
}

bool DeviceHoldsRange(int Fd, UINT64 base, UINT64 len, const char *devmem) {
  // An address the descriptor's offset cannot carry, or a range that wraps,
  // lies outside any memory.
  const UINT64 Largest = (UINT64)INT64_MAX;
  if (base > Largest || len > Largest - base) {
    fprintf(stderr, "%s: 0x%llx bytes at 0x%llx lie beyond the physical address space\n", devmem,
            (unsigned long long)len, (unsigned long long)base);
    return false;
  }
  struct stat Info;
  if (fstat(Fd, &Info) != 0) {
    fprintf(stderr, "%s: ", devmem);
    perror("stat");
    return false;
  }
  if (S_ISREG(Info.st_mode) && base + len > (UINT64)Info.st_size) {
    fprintf(stderr, "mmap: Can't map beyond end of file %s\n", devmem);
    return false;
  }
  return true;
}

// Fills Buffer with len bytes from base of the open device, a range it
// holds: mapped, or read when it cannot be mapped. False, with the reason
// printed, when neither works.
static bool CopyChunk(int Fd, off_t base, size_t len, const char *devmem, UINT8 *Buffer) {
  if (CopyMapped(Fd, base, len, devmem, Buffer)) {
    return true;
  }
  puts("mmap fail");
  if (lseek(Fd, base, SEEK_SET) == (off_t)-1) {
    fprintf(stderr, "%s: ", devmem);
    perror("lseek");
    return false;
  }
  return myread(Fd, Buffer, len, devmem) == 0;
}

void *CopyPhysicalMemory(off_t base, size_t len, const char *devmem, bool *OutOfMemory) {
  if (OutOfMemory != NULL) {
    *OutOfMemory = false;
  }
  int Fd = PlatformOpen(devmem, O_RDONLY);
  if (Fd < 0) {
    printf("Open %s fail\n", devmem);
    perror(devmem);
    return NULL;
  }
  // The range is checked before the buffer is taken: a firmware's table
  // length must not make the tool allocate memory that it cannot copy.
  PoolPtr<UINT8> Buffer;
  if (DeviceHoldsRange(Fd, (UINT64)base, len, devmem)) {
    Buffer.reset((UINT8 *)AllocatePool(len));
    if (!Buffer) {
      perror("malloc");
      if (OutOfMemory != NULL) {
        *OutOfMemory = true;
      }
    } else if (!CopyChunk(Fd, base, len, devmem, Buffer.get())) {
      Buffer.reset();
    }
  }
  if (close(Fd) != 0) {
    perror(devmem);
  }
  return Buffer.release();
}

void *mem_chunk(off_t base, size_t len, const char *devmem) { return CopyPhysicalMemory(base, len, devmem, NULL); }

void SendSmi(UINT16 SwSmiPort, UINT32 Service, UINT32 BufferAddress) {
  PlatformOutSmi(SwSmiPort, Service, BufferAddress);
}
