// SPDX-License-Identifier: MIT
// The UEFI load option of Boot#### variables: UINT32 Attributes, UINT16
// FilePathListLength, a CHAR16 description with its terminator, the device
// path list and optional data.
#ifndef KELSIM_LOAD_OPTION_H
#define KELSIM_LOAD_OPTION_H

#include <stdint.h>

#include <string>
#include <vector>

namespace kelsim {

constexpr uint32_t kLoadOptionActive = 0x1;
constexpr uint32_t kLoadOptionHidden = 0x8;

struct LoadOption {
  uint32_t attributes = kLoadOptionActive;
  std::u16string description;
  std::vector<uint8_t> devicePath{0x7F, 0xFF, 0x04, 0x00}; // end of entire device path
  std::vector<uint8_t> optionalData;
};

// False when the device path list does not fit FilePathListLength.
bool EncodeLoadOption(const LoadOption &Option, std::vector<uint8_t> &Out);
// True only when Data is a load option that encodes back to the same bytes.
bool DecodeLoadOption(const std::vector<uint8_t> &Data, LoadOption &Out);

// Descriptions are UCS-2: each character as DecodeUcs2Char (machine_codec.h)
// takes it; code points above U+FFFF, surrogates, overlong forms and NUL are
// refused.
bool Utf8ToUcs2(const std::string &Text, std::u16string &Out);
// False for a surrogate, which UCS-2 does not give a meaning.
bool Ucs2ToUtf8(const std::u16string &Text, std::string &Out);

} // namespace kelsim

#endif
