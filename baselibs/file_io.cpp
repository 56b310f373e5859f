// SPDX-License-Identifier: MIT
// Whole-file loading and blank trimming for the configuration-file parser.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "baselibs.h"
#include "pool.h"

// The size travels in 32 bits; a larger file would be silently cut.
#define LIB_READ_FILE_LIMIT 0x100000000LL

// The file's length, or -1 with the reason printed. Leaves the position at
// the start.
static off_t FileLength(FILE *File, const CHAR8 *FileName) {
  struct stat Status;
  if (fstat(fileno(File), &Status) == 0 && S_ISDIR(Status.st_mode)) {
    printf("Cannot read %s: %s\n", FileName, strerror(EISDIR));
    return -1;
  }
  off_t Length = -1;
  if (fseeko(File, 0, SEEK_END) == 0) {
    Length = ftello(File);
  }
  if (Length < 0 || fseeko(File, 0, SEEK_SET) != 0) {
    printf("Cannot tell the size of %s: %s\n", FileName, strerror(errno));
    return -1;
  }
  if (Length >= LIB_READ_FILE_LIMIT) {
    printf("%s is too large (%lld bytes); the file must be smaller than 4 GiB\n", FileName, (long long)Length);
    return -1;
  }
  return Length;
}

UINT8 *LibReadFile(CHAR8 *FileName, UINT32 *AlignOrSize, UINT8 **RealBuffer) {
  FILE *File = fopen(FileName, "rb");
  if (File == NULL) {
    printf("fopen %s error!\n", FileName);
    return NULL;
  }
  off_t Length = FileLength(File, FileName);
  if (Length < 0) {
    fclose(File);
    return NULL;
  }
  UINT32 Size = (UINT32)Length;
  UINT32 Align = (AlignOrSize != NULL && RealBuffer != NULL) ? *AlignOrSize : 0;
  UINT8 *Allocation = (UINT8 *)AllocatePool((size_t)Size + Align);
  if (Allocation == NULL) {
    printf("malloc error! (L:%u + %u)\n", Size, Align);
    fclose(File);
    return NULL;
  }
  // Rounded up by remainder so that an alignment that is not a power of two
  // still stays inside the allocation.
  UINTN Start = (UINTN)Allocation;
  UINT8 *Data = Align == 0 ? Allocation : Allocation + (Align - Start % Align) % Align;
  if (fread(Data, 1, Size, File) != Size) {
    FreePool(Allocation);
    puts("file read size error");
    fclose(File);
    return NULL;
  }
  if (AlignOrSize != NULL) {
    *AlignOrSize = Size;
  }
  if (RealBuffer != NULL) {
    *RealBuffer = Allocation;
  }
  fclose(File);
  return Data;
}

CHAR8 *TrimString(CHAR8 *String) {
  while (*String == ' ') {
    String++;
  }
  size_t Length = strlen(String);
  while (Length > 0 && String[Length - 1] == ' ') {
    Length--;
  }
  String[Length] = '\0';
  return String;
}
