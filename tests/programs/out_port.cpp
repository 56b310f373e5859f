// SPDX-License-Identifier: MIT
// A program that raises a software SMI the way the tool does, with the
// permission, instruction form, port and mailbox address it is told, so
// that the tests can show what `kelsim exec` does with each.
//
//   out_port PERMIT FORM PORT ADDRESS [SUB]
//
// PERMIT: "none", or FROM or FROM:COUNT for ioperm. FORM: dx8 (out %al,%dx),
// dx16 (out %ax,%dx), dx32 (out %eax,%dx), imm8 (out %al,$0xb2; PORT must
// be 0xB2). With SUB, the mailbox at ADDRESS is mapped from /dev/mem, SUB is
// written to it before the SMI and the answer is printed after it.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/io.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include "KelSmiFlashInfo.h"

namespace {

int Usage() {
  fprintf(stderr, "usage: out_port PERMIT FORM PORT ADDRESS [SUB]\n");
  return 2;
}

bool Permit(const char *Text) {
  if (strcmp(Text, "none") == 0) return true;
  char *End = nullptr;
  unsigned long From = strtoul(Text, &End, 0);
  unsigned long Count = *End == ':' ? strtoul(End + 1, nullptr, 0) : 1;
  if (ioperm(From, Count, 1) != 0) {
    perror("ioperm");
    return false;
  }
  return true;
}

SMI_FLASH_DATA *MapMailbox(unsigned long Address) {
  int Fd = open("/dev/mem", O_RDWR | O_SYNC);
  if (Fd < 0) {
    perror("/dev/mem");
    return nullptr;
  }
  unsigned long Base = Address & ~0xFFFUL;
  void *Map =
      mmap(nullptr, Address - Base + sizeof(SMI_FLASH_DATA), PROT_READ | PROT_WRITE, MAP_SHARED, Fd, (off_t)Base);
  if (Map == MAP_FAILED) {
    perror("mmap");
    return nullptr;
  }
  return (SMI_FLASH_DATA *)((char *)Map + (Address - Base));
}

bool Out(const char *Form, unsigned Port, unsigned Address) {
  unsigned Service = SW_SMI_SERVICE;
  if (strcmp(Form, "dx8") == 0) {
    __asm__ __volatile__("outb %%al, %%dx" : : "a"(Service), "b"(Address), "d"(Port) : "memory");
  } else if (strcmp(Form, "dx16") == 0) {
    __asm__ __volatile__("outw %%ax, %%dx" : : "a"(Service), "b"(Address), "d"(Port) : "memory");
  } else if (strcmp(Form, "dx32") == 0) {
    __asm__ __volatile__("outl %%eax, %%dx" : : "a"(Service), "b"(Address), "d"(Port) : "memory");
  } else if (strcmp(Form, "imm8") == 0 && Port == 0xB2) {
    __asm__ __volatile__("outb %%al, $0xb2" : : "a"(Service), "b"(Address) : "memory");
  } else {
    return false;
  }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 5 && argc != 6) return Usage();
  // A program ended by the signal leaves no core file behind in the tests.
  struct rlimit NoCore = {0, 0};
  setrlimit(RLIMIT_CORE, &NoCore);
  unsigned Port = (unsigned)strtoul(argv[3], nullptr, 0);
  unsigned Address = (unsigned)strtoul(argv[4], nullptr, 0);
  if (!Permit(argv[1])) return 1;
  SMI_FLASH_DATA *Mailbox = nullptr;
  if (argc == 6) {
    Mailbox = MapMailbox(Address);
    if (Mailbox == nullptr) return 1;
    Mailbox->SubFunction = (UINT32)strtoul(argv[5], nullptr, 0);
  }
  if (!Out(argv[2], Port, Address)) return Usage();
  if (Mailbox != nullptr) {
    UINT64 First = 0;
    memcpy(&First, Mailbox->Buffer, sizeof First);
    printf("ReturnCode 0x%llX Buffer 0x%llX\n", (unsigned long long)Mailbox->ReturnCode, (unsigned long long)First);
  }
  printf("after out\n");
  return 0;
}
