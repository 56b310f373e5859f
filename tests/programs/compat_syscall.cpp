// SPDX-License-Identifier: MIT
// A 64-bit program that makes one system call by another convention than
// the native one, so that the tests can show what `kelsim exec` does with it.
//
//   compat_syscall int80|x32|native NUMBER
//
// int80: getpid through `int $0x80`, the 32-bit convention. x32: getpid
// with the x32 bit set in its number. native: the native call NUMBER with
// every argument 0, which none of the calls the tests name can act on.
// Either way the program says what came back, if it comes back.
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc != 2 && !(argc == 3 && strcmp(argv[1], "native") == 0)) {
    fprintf(stderr, "usage: compat_syscall int80|x32|native NUMBER\n");
    return 2;
  }
  // A program ended by the signal leaves no core file behind in the tests.
  struct rlimit NoCore = {0, 0};
  setrlimit(RLIMIT_CORE, &NoCore);
  long Result = 0;
  if (strcmp(argv[1], "int80") == 0) {
    __asm__ __volatile__("int $0x80" : "=a"(Result) : "a"(20L) : "memory");
  } else if (strcmp(argv[1], "x32") == 0) {
    __asm__ __volatile__("syscall" : "=a"(Result) : "a"(0x40000000L | 39L) : "rcx", "r11", "memory");
  } else if (strcmp(argv[1], "native") == 0) {
    Result = syscall(strtol(argv[2], nullptr, 10), 0L, 0L, 0L, 0L, 0L, 0L);
  } else {
    return 2;
  }
  printf("came back with %ld\n", Result);
  return 0;
}
