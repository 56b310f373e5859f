// The platform seam on real hardware: plain system calls and one `out`.
#include <fcntl.h>
#include <sys/io.h>
#include <sys/mman.h>

#include "platform.h"

int PlatformOpen(const char *Path, int Flags) { return open(Path, Flags); }

void *PlatformMap(size_t Length, int Prot, int Flags, int Fd, off_t Offset) {
  return mmap(NULL, Length, Prot, Flags, Fd, Offset);
}

int PlatformIoperm(unsigned long From, unsigned long Num, int TurnOn) {
  return ioperm(From, Num, TurnOn);
}

void PlatformOutSmi(UINT16 Port, UINT32 Service, UINT32 BufferAddress) {
  // The firmware's handler reads EAX and EBX; the write traps synchronously,
  // so the answer is in the mailbox when the instruction completes.
  __asm__ __volatile__("outb %%al, %%dx"
                       :
                       : "a"(Service), "b"(BufferAddress), "d"(Port)
                       : "memory");
}
