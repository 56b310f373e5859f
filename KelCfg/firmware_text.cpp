// SPDX-License-Identifier: MIT
// The stand-in for the control bytes of firmware texts.
#include "firmware_text.h"

void OneLineText(CHAR8 *Text, size_t Length) {
  for (size_t Index = 0; Index < Length; Index++) {
    if (Text[Index] != '\0' && IsControlByte(Text[Index])) {
      Text[Index] = FIRMWARE_TEXT_STAND_IN;
    }
  }
}
