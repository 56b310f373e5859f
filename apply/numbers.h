// SPDX-License-Identifier: MIT
// Numbers in the notations of configuration files and of KelCfg's output.
#ifndef KELCFG_APPLY_NUMBERS_H
#define KELCFG_APPLY_NUMBERS_H

#include <stdint.h>

#include <string>
#include <string_view>

namespace kelapply {

// A whole token in C notation: 0x hexadecimal, a leading 0 octal, otherwise
// decimal; no sign, no blanks, no digit the base lacks, at most 64 bits.
// KelCfg reads numbers this way, but stops silently at the first character
// that does not fit, so a token that is not one number is refused here.
bool ParseNumber(std::string_view Token, uint64_t &Out);
// Hexadecimal digits with an optional 0x, at most 64 bits.
bool ParseHex(std::string_view Token, uint64_t &Out);
// Hexadecimal digits alone, as KelCfg prints them.
bool ParseHexDigits(std::string_view Token, uint64_t &Out);
std::string HexText(uint64_t N);        // 0x1F
std::string BootOptionText(uint64_t N); // 001F

} // namespace kelapply

#endif
