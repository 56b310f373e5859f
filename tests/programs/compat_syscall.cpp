// SPDX-License-Identifier: MIT
// A 64-bit program that makes one system call by another convention than
// the native one, so that the tests can show what `kelsim exec` does with it.
//
//   compat_syscall int80|x32
//
// int80: getpid through `int $0x80`, the 32-bit convention. x32: getpid
// with the x32 bit set in its number. Either way the program says what came
// back, if it comes back.
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: compat_syscall int80|x32\n");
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
  } else {
    return 2;
  }
  printf("came back with %ld\n", Result);
  return 0;
}
