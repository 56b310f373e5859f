// SPDX-License-Identifier: MIT
// Small codecs shared by the machine file reader and writer: numbers in C
// notation, hexadecimal byte strings and GUID texts.
#ifndef KELSIM_MACHINE_CODEC_H
#define KELSIM_MACHINE_CODEC_H

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base.h"

namespace kelsim {

// Largest number a JSON number may carry without losing precision in
// readers that hold numbers as doubles.
constexpr uint64_t kJsonExactLimit = 1ULL << 53;

// A JSON number or a C-notation string ("0x1F", "31", "037"). On failure
// Problem says why.
bool JsonToU64(const nlohmann::json &J, uint64_t &Out, std::string &Problem);
// A JSON number up to 2^53, a "0x..." string above.
nlohmann::json U64ToJson(uint64_t Value);
// "0x" followed by upper-case hexadecimal digits.
std::string HexNumber(uint64_t Value);

// One character of UTF-8 text at Text[At] that UCS-2 can carry: its length
// in bytes, the character in Out; 0 for anything else (a NUL, which would
// end a firmware string, a sequence cut short, overlong or for a surrogate,
// a character above U+FFFF).
size_t DecodeUcs2Char(std::string_view Text, size_t At, char16_t &Out);
// Text made only of such characters, as Utf8ToUcs2 takes it, with no copy.
bool IsUcs2Text(std::string_view Text);

bool HexToBytes(const std::string &Hex, std::vector<uint8_t> &Out, std::string &Problem);
std::string BytesToHex(const std::vector<uint8_t> &Bytes);

// Registry format, 8-4-4-4-12 hexadecimal digits, either case.
bool ParseGuidText(const std::string &Text, EFI_GUID &Out);
std::string GuidToText(const EFI_GUID &Guid);
bool SameGuid(const EFI_GUID &A, const EFI_GUID &B);

} // namespace kelsim

#endif
