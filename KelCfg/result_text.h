// SPDX-License-Identifier: MIT
// A result text written into a caller's buffer of known size: appends never
// pass its end and the text stays NUL-terminated after each piece.
#ifndef KELCFG_RESULT_TEXT_H
#define KELCFG_RESULT_TEXT_H

#include <stddef.h>

typedef struct {
  char *Buffer;
  size_t Size; // bytes of Buffer, terminator included
  size_t Length;
} RESULT_TEXT;

// Starts an empty text at the first byte of Buffer; Size must be at least 1.
void ResultTextStart(RESULT_TEXT *Text, char *Buffer, size_t Size);
// Appends the formatted piece whole, or nothing and false when it would not
// fit; the text then keeps what it held.
bool ResultTextAppend(RESULT_TEXT *Text, const char *Format, ...) __attribute__((format(printf, 2, 3)));

#endif
