// SPDX-License-Identifier: MIT
// The platform seam: every call through which the tool touches the machine.
// platform_hw.cpp implements it for real hardware; the emulator implements it
// for kelsim and the tests. Which one a binary gets is decided at link time.
#ifndef KELCFG_PLATFORM_H
#define KELCFG_PLATFORM_H

#include <stddef.h>
#include <sys/types.h>

#include "base.h"

// open(2) of a path the tool names: /dev/mem, the two systab files, the run
// lock, and any other path (a memory device given to mem_chunk, for
// instance). Mode is that of a file O_CREAT creates.
int PlatformOpen(const char *Path, int Flags, mode_t Mode = 0);

// mmap(2) of a descriptor that PlatformOpen returned.
void *PlatformMap(size_t Length, int Prot, int Flags, int Fd, off_t Offset);

// ioperm(2).
int PlatformIoperm(unsigned long From, unsigned long Num, int TurnOn);

// The lock that every KelCfg run on the machine takes before it maps the
// mailbox, so that no two runs fill it at once, and how long a run waits for
// it. In /run only root creates files, so no other user can take the name
// first; the emulated side stands its own file in for the path.
#define RUN_LOCK_PATH "/run/kelcfg.lock"
#define RUN_LOCK_WAIT_SECONDS 60

// The pause between two attempts at a run lock another run holds.
void PlatformLockPause(UINT32 Milliseconds);

// The 8-bit write of Service's low byte to Port, with EAX holding Service and
// EBX holding BufferAddress; returns when the SMI has been served.
void PlatformOutSmi(UINT16 Port, UINT32 Service, UINT32 BufferAddress);

#endif
