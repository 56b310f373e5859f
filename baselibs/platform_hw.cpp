// SPDX-License-Identifier: MIT
// The platform seam on real hardware: plain system calls and one `out`.
#include <errno.h>
#include <fcntl.h>
#include <sys/io.h>
#include <sys/mman.h>
#include <time.h>

#include "platform.h"

int PlatformOpen(const char *Path, int Flags, mode_t Mode) { return open(Path, Flags, Mode); }

void *PlatformMap(size_t Length, int Prot, int Flags, int Fd, off_t Offset) {
  return mmap(NULL, Length, Prot, Flags, Fd, Offset);
}

void PlatformLockPause(UINT32 Milliseconds) {
  struct timespec Left = {(time_t)(Milliseconds / 1000), (long)(Milliseconds % 1000) * 1000000L};
  while (nanosleep(&Left, &Left) != 0 && errno == EINTR) {
  }
}

int PlatformIoperm(unsigned long From, unsigned long Num, int TurnOn) { return ioperm(From, Num, TurnOn); }

void PlatformOutSmi(UINT16 Port, UINT32 Service, UINT32 BufferAddress) {
  // The firmware's handler reads EAX and EBX; the write traps synchronously,
  // so the answer is in the mailbox when the instruction completes.
  __asm__ __volatile__("outb %%al, %%dx" : : "a"(Service), "b"(BufferAddress), "d"(Port) : "memory");
}
