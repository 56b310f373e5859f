// SPDX-License-Identifier: MIT
// Bounded result texts of the boot order and group order readers.
#include "result_text.h"

#include <stdarg.h>
#include <stdio.h>

void ResultTextStart(RESULT_TEXT *Text, char *Buffer, size_t Size) {
  Text->Buffer = Buffer;
  Text->Size = Size;
  Text->Length = 0;
  Buffer[0] = '\0';
}

bool ResultTextAppend(RESULT_TEXT *Text, const char *Format, ...) {
  size_t Room = Text->Size - Text->Length;
  va_list Args;
  va_start(Args, Format);
  int Written = vsnprintf(Text->Buffer + Text->Length, Room, Format, Args);
  va_end(Args);
  if (Written < 0 || (size_t)Written >= Room) {
    Text->Buffer[Text->Length] = '\0';
    return false;
  }
  Text->Length += (size_t)Written;
  return true;
}
