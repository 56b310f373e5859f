// SPDX-License-Identifier: MIT
// Texts the firmware supplies, on the lines the tool prints. A dump or a
// batch read is fed back to -wf, which splits it at every line end: a text
// that held one would print a line of its own, read as a setting.
#ifndef KELCFG_FIRMWARE_TEXT_H
#define KELCFG_FIRMWARE_TEXT_H

#include <stddef.h>

#include "base.h"

// What a control byte of a firmware text is printed as.
#define FIRMWARE_TEXT_STAND_IN ' '

// Below 0x20, and DEL: no printable character, and among them the line ends.
static inline bool IsControlByte(CHAR8 C) { return (UINT8)C < 0x20 || (UINT8)C == 0x7F; }

// Makes the Length bytes at Text fit on one printed line: every control
// byte but NUL becomes the stand-in. NUL bytes stay, so that texts stored
// back to back keep their ends.
void OneLineText(CHAR8 *Text, size_t Length);

#endif
