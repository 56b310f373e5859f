// SPDX-License-Identifier: MIT
#include "machine_codec.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace kelsim {

// Translates numbers, byte strings and GUIDs between text or JSON and their binary forms.
// JsonToU64 handles JSON numbers itself and passes strings to StringToU64, where base 0 lets
// strtoull read 0x1F as hexadecimal, 037 as octal and 31 as decimal. U64ToJson goes the other way
// and changes to a string above kJsonExactLimit, the same limit above which JsonToU64 refuses a
// plain number, so what one writes the other reads back. HexDigit serves both the byte strings and
// the GUID fields.
static bool StringToU64(const std::string &Text, uint64_t &Out, std::string &Problem) {
  // strtoull alone would take signs, blanks and trailing junk.
  if (Text.empty() || Text[0] < '0' || Text[0] > '9') {
    Problem = "\"" + Text + "\" is not a number (write it as 31, 0x1F or 037)";
    return false;
  }
  // strtoull sets errno on overflow but does not reset it on success, so an old ERANGE would
  // otherwise reject a good number.
  errno = 0;
  char *End = nullptr;
  unsigned long long Value = strtoull(Text.c_str(), &End, 0);
  // Also catches "08": the leading 0 selects octal, and parsing stops at the 8.
  if (*End != '\0') {
    Problem = "\"" + Text + "\" is not a number (write it as 31, 0x1F or 037)";
    return false;
  }
  if (errno == ERANGE) {
    Problem = "\"" + Text + "\" does not fit in 64 bits";
    return false;
  }
  Out = Value;
  return true;
}

bool JsonToU64(const nlohmann::json &J, uint64_t &Out, std::string &Problem) {
  if (J.is_string()) return StringToU64(J.get<std::string>(), Out, Problem);
  // is_number_integer is true for unsigned values too, so this case must come first for the 2^53
  // limit to apply to them.
  if (J.is_number_unsigned()) {
    uint64_t Value = J.get<uint64_t>();
    if (Value > kJsonExactLimit) {
      Problem = "numbers above 2^53 must be written as strings, such as \"" + HexNumber(Value) + "\"";
      return false;
    }
    Out = Value;
    return true;
  }
  if (J.is_number_integer()) {
    int64_t Value = J.get<int64_t>();
    if (Value < 0) {
      Problem = "negative numbers are not allowed";
      return false;
    }
    Out = (uint64_t)Value;
    return true;
  }
  // A number written as 3.0 is stored as a float and is refused as well.
  if (J.is_number_float()) {
    Problem = "must be a whole number";
    return false;
  }
  Problem = "must be a number";
  return false;
}

nlohmann::json U64ToJson(uint64_t Value) {
  if (Value <= kJsonExactLimit) return Value;
  return HexNumber(Value);
}

std::string HexNumber(uint64_t Value) {
  // Room for "0x", at most 16 digits and the terminator.
  char Text[24];
  snprintf(Text, sizeof Text, "0x%llX", (unsigned long long)Value);
  return Text;
}

size_t DecodeUcs2Char(std::string_view Text, size_t At, char16_t &Out) {
  unsigned char B = (unsigned char)Text[At];
  if (B < 0x80) {
    Out = B;
    return B != 0;
  }
  size_t Extra = (B & 0xE0) == 0xC0 ? 1 : (B & 0xF0) == 0xE0 ? 2 : 0;
  if (Extra == 0 || Extra > Text.size() - 1 - At) return 0;
  uint32_t C = B & (Extra == 1 ? 0x1F : 0x0F);
  for (size_t K = 1; K <= Extra; K++) {
    unsigned char Next = (unsigned char)Text[At + K];
    if ((Next & 0xC0) != 0x80) return 0;
    C = C << 6 | (Next & 0x3F);
  }
  // An overlong form is no UTF-8: a JSON reader refuses it, and a writer
  // puts U+FFFD in its place.
  if (C < (Extra == 1 ? 0x80u : 0x800u) || (C >= 0xD800 && C <= 0xDFFF)) return 0;
  Out = (char16_t)C;
  return Extra + 1;
}

bool IsUcs2Text(std::string_view Text) {
  size_t At = 0;
  while (At < Text.size()) {
    unsigned char B = (unsigned char)Text[At];
    if (B != 0 && B < 0x80) {
      At++;
      continue;
    }
    char16_t Ignored;
    size_t Length = DecodeUcs2Char(Text, At, Ignored);
    if (Length == 0) return false;
    At += Length;
  }
  return true;
}

static int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

bool HexToBytes(const std::string &Hex, std::vector<uint8_t> &Out, std::string &Problem) {
  if (Hex.size() % 2 != 0) {
    Problem = "hexadecimal bytes need an even number of digits";
    return false;
  }
  // An odd length leaves Out untouched; a bad digit further on leaves the bytes decoded before it.
  Out.clear();
  Out.reserve(Hex.size() / 2);
  for (size_t I = 0; I < Hex.size(); I += 2) {
    int High = HexDigit(Hex[I]);
    int Low = HexDigit(Hex[I + 1]);
    if (High < 0 || Low < 0) {
      // Characters are counted from 1: in "0G" the low digit fails at I = 0, which gives character
      // 2.
      Problem = "not a hexadecimal digit at character " + std::to_string(High < 0 ? I + 1 : I + 2);
      return false;
    }
    Out.push_back((uint8_t)(High << 4 | Low));
  }
  return true;
}

std::string BytesToHex(const std::vector<uint8_t> &Bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string Hex;
  Hex.reserve(Bytes.size() * 2);
  for (uint8_t B : Bytes) {
    Hex.push_back(kDigits[B >> 4]);
    Hex.push_back(kDigits[B & 15]);
  }
  return Hex;
}

// Reads exactly Digits characters without checking the length of Text; ParseGuidText has made sure
// of 36 before it calls. Out holds at most 16 digits.
static bool HexField(const std::string &Text, size_t At, size_t Digits, uint64_t &Out) {
  Out = 0;
  for (size_t I = At; I < At + Digits; I++) {
    int D = HexDigit(Text[I]);
    if (D < 0) return false;
    Out = Out << 4 | (uint64_t)D;
  }
  return true;
}

bool ParseGuidText(const std::string &Text, EFI_GUID &Out) {
  // The length is tested first, so the fixed positions that follow exist.
  if (Text.size() != 36 || Text[8] != '-' || Text[13] != '-' || Text[18] != '-' || Text[23] != '-') return false;
  uint64_t D1, D2, D3, D4a, D4b;
  if (!HexField(Text, 0, 8, D1) || !HexField(Text, 9, 4, D2) || !HexField(Text, 14, 4, D3) ||
      !HexField(Text, 19, 4, D4a) || !HexField(Text, 24, 12, D4b))
    return false;
  Out.Data1 = (uint32_t)D1;
  Out.Data2 = (uint16_t)D2;
  Out.Data3 = (uint16_t)D3;
  // The last two groups are bytes in the order they are written, so the high byte goes first: AA0D
  // becomes AA, then 0D. For the final group the shift runs from 40 down to 0.
  Out.Data4[0] = (uint8_t)(D4a >> 8);
  Out.Data4[1] = (uint8_t)D4a;
  for (int I = 0; I < 6; I++) Out.Data4[2 + I] = (uint8_t)(D4b >> (8 * (5 - I)));
  return true;
}

std::string GuidToText(const EFI_GUID &G) {
  char Text[40];
  snprintf(Text, sizeof Text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", (unsigned)G.Data1, (unsigned)G.Data2,
           (unsigned)G.Data3, G.Data4[0], G.Data4[1], G.Data4[2], G.Data4[3], G.Data4[4], G.Data4[5], G.Data4[6],
           G.Data4[7]);
  return Text;
}

// The standard GUID fields take 4, 2, 2 and 8 bytes with no padding between them, so comparing the
// bytes compares the fields.
bool SameGuid(const EFI_GUID &A, const EFI_GUID &B) { return memcmp(&A, &B, sizeof A) == 0; }

} // namespace kelsim
