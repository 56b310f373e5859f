// SPDX-License-Identifier: MIT
// Numbers in the notations of configuration files and of KelCfg's output.
#ifndef KEL_LINES_NUMBERS_H
#define KEL_LINES_NUMBERS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>

namespace kellines {

// A whole token in C notation: 0x hexadecimal, a leading 0 octal, otherwise
// decimal; no sign, no blanks, no digit the base lacks, at most 64 bits.
// KelCfg reads numbers this way, but stops silently at the first character
// that does not fit, so a token that is not one number is refused here.
bool ParseNumber(std::string_view Token, uint64_t &Out);
// Hexadecimal digits with an optional 0x, at most 64 bits.
bool ParseHex(std::string_view Token, uint64_t &Out);
// Hexadecimal digits alone, of either case, at most 64 bits.
bool ParseHexDigits(std::string_view Token, uint64_t &Out);
std::string HexText(uint64_t N);        // 0x1F
std::string BootOptionText(uint64_t N); // 001F

// The digits of KelCfg's hexadecimal numbers, which are upper-case.
bool IsToolHexDigit(char C);
// A value as KelCfg prints one, "0x" and upper-case digits without leading
// zeros, at At in Text; At moves past it. False, At unchanged, otherwise.
bool ReadToolValue(std::string_view Text, size_t &At, uint64_t &Value);
// Upper-case digits alone, as KelCfg zero-fills ordered-list elements and
// boot option numbers: 1 to 16 of them.
bool ReadToolDigits(std::string_view Digits, uint64_t &Value);

} // namespace kellines

#endif
