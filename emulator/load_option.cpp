// SPDX-License-Identifier: MIT
#include "load_option.h"

#include "machine_codec.h"

namespace kelsim {

// Converts load options between their stored bytes and LoadOption, and descriptions between UTF-8
// and 16-bit units. The stored form is the attributes in bytes 0 to 3, the path length in bytes 4
// and 5, the description with its zero unit, the device path and the optional data. No length is
// stored for the optional data, so it is whatever follows the path. PutLe and GetLe handle the
// numbers, low byte first.
static void PutLe(std::vector<uint8_t> &Out, uint64_t Value, int Bytes) {
  for (int I = 0; I < Bytes; I++) Out.push_back((uint8_t)(Value >> (8 * I)));
}

// Starts at the highest byte and shifts down to the lowest: 34 12 gives 0x1234. There is no bounds
// check here, so the caller must know that At + Bytes lies within Data.
static uint64_t GetLe(const std::vector<uint8_t> &Data, size_t At, int Bytes) {
  uint64_t Value = 0;
  for (int I = Bytes - 1; I >= 0; I--) Value = Value << 8 | Data[At + I];
  return Value;
}

bool EncodeLoadOption(const LoadOption &Option, std::vector<uint8_t> &Out) {
  // Tested before Out is cleared, so a refused option leaves Out as it was.
  if (Option.devicePath.size() > 0xFFFF) return false;
  Out.clear();
  PutLe(Out, Option.attributes, 4);
  PutLe(Out, Option.devicePath.size(), 2);
  for (char16_t C : Option.description) PutLe(Out, C, 2);
  PutLe(Out, 0, 2);
  Out.insert(Out.end(), Option.devicePath.begin(), Option.devicePath.end());
  Out.insert(Out.end(), Option.optionalData.begin(), Option.optionalData.end());
  return true;
}

bool DecodeLoadOption(const std::vector<uint8_t> &Data, LoadOption &Out) {
  // Six bytes of fixed fields and two for the terminator of an empty description make the shortest
  // option.
  if (Data.size() < 8) return false;
  LoadOption Option;
  Option.attributes = (uint32_t)GetLe(Data, 0, 4);
  size_t PathLength = GetLe(Data, 4, 2);
  size_t At = 6;
  Option.description.clear();
  for (;;) {
    if (At + 2 > Data.size()) return false;
    char16_t C = (char16_t)GetLe(Data, At, 2);
    At += 2;
    if (C == 0) break;
    if (C >= 0xD800 && C <= 0xDFFF) return false;
    Option.description.push_back(C);
  }
  // At never exceeds Data.size() after the loop, so the subtraction cannot wrap.
  if (PathLength > Data.size() - At) return false;
  Option.devicePath.assign(Data.begin() + At, Data.begin() + At + PathLength);
  Option.optionalData.assign(Data.begin() + At + PathLength, Data.end());
  // Assigned last, so that a failure above leaves Out untouched.
  Out = Option;
  return true;
}

bool Utf8ToUcs2(const std::string &Text, std::u16string &Out) {
  Out.clear();
  for (size_t I = 0; I < Text.size();) {
    char16_t C;
    size_t Length = DecodeUcs2Char(Text, I, C);
    if (Length == 0) return false;
    Out.push_back(C);
    I += Length;
  }
  return true;
}

// The shift binds tighter than the OR, so 0xE9 gives C3 A9. On a surrogate, Out keeps the text
// converted before it.
bool Ucs2ToUtf8(const std::u16string &Text, std::string &Out) {
  Out.clear();
  for (char16_t C : Text) {
    if (C >= 0xD800 && C <= 0xDFFF) return false;
    if (C < 0x80) {
      Out.push_back((char)C);
    } else if (C < 0x800) {
      Out.push_back((char)(0xC0 | C >> 6));
      Out.push_back((char)(0x80 | (C & 0x3F)));
    } else {
      Out.push_back((char)(0xE0 | C >> 12));
      Out.push_back((char)(0x80 | ((C >> 6) & 0x3F)));
      Out.push_back((char)(0x80 | (C & 0x3F)));
    }
  }
  return true;
}

} // namespace kelsim
