// SPDX-License-Identifier: MIT
#include "numbers.h"

#include <stdio.h>

namespace kellines {

namespace {

int DigitValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  // Above both 10 and 16, so the D >= Base test in ParseDigits refuses the character.
  return 99;
}

bool ParseDigits(std::string_view Digits, unsigned Base, uint64_t &Out) {
  if (Digits.empty()) return false;
  uint64_t N = 0;
  for (char C : Digits) {
    unsigned D = (unsigned)DigitValue(C);
    // Tested before multiplying, so N never wraps. In base 10, 1844674407370955161 may take a last
    // digit 5 (UINT64_MAX) but not 6. Out stays untouched on failure.
    if (D >= Base || N > (UINT64_MAX - D) / Base) return false;
    N = N * Base + D;
  }
  Out = N;
  return true;
}

bool HasHexPrefix(std::string_view T) { return T.size() >= 2 && T[0] == '0' && (T[1] == 'x' || T[1] == 'X'); }

} // namespace

bool ParseNumber(std::string_view Token, uint64_t &Out) {
  if (HasHexPrefix(Token)) return ParseDigits(Token.substr(2), 16, Out);
  // "010" reads as 8 and "08" is refused; the size test leaves a lone "0" to the decimal case.
  if (Token.size() > 1 && Token[0] == '0') return ParseDigits(Token.substr(1), 8, Out);
  return ParseDigits(Token, 10, Out);
}

bool ParseHex(std::string_view Token, uint64_t &Out) {
  return ParseDigits(HasHexPrefix(Token) ? Token.substr(2) : Token, 16, Out);
}

bool ParseHexDigits(std::string_view Token, uint64_t &Out) { return ParseDigits(Token, 16, Out); }

std::string HexText(uint64_t N) {
  char Text[24];
  snprintf(Text, sizeof Text, "0x%llX", (unsigned long long)N);
  return Text;
}

// Pads to at least four digits: 0x1A gives "001A", while larger values keep all their digits.
std::string BootOptionText(uint64_t N) {
  char Text[24];
  snprintf(Text, sizeof Text, "%04llX", (unsigned long long)N);
  return Text;
}

bool IsToolHexDigit(char C) { return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'F'); }

// Sixteen digits fill 64 bits exactly. Lowercase is refused here, though ParseDigits would take
// it.
bool ReadToolDigits(std::string_view Digits, uint64_t &Value) {
  if (Digits.empty() || Digits.size() > 16) return false;
  for (char C : Digits)
    if (!IsToolHexDigit(C)) return false;
  return ParseDigits(Digits, 16, Value);
}

// At must not exceed Text.size(), or substr throws. It moves only on success, to the first
// character that is no digit: "0x1A;" leaves it on the ";".
bool ReadToolValue(std::string_view Text, size_t &At, uint64_t &Value) {
  if (Text.substr(At, 2) != "0x") return false;
  size_t Start = At + 2, End = Start;
  while (End < Text.size() && IsToolHexDigit(Text[End])) End++;
  // A leading zero would print differently: the value is not KelCfg's.
  if (End - Start > 1 && Text[Start] == '0') return false;
  if (!ReadToolDigits(Text.substr(Start, End - Start), Value)) return false;
  At = End;
  return true;
}

} // namespace kellines
