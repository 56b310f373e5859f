// SPDX-License-Identifier: MIT
// The boot order entries that KelCfg does not print: those whose boot
// option is hidden or inactive. KelCfg keeps them when it writes a new
// order, so a report of the boot order that left them out would not say
// what the firmware boots. They are read from efivarfs, which the kernel
// offers read-only to root; each file there holds 4 bytes of attributes,
// then the variable's data.
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include "setting.h"

namespace kelapply {

namespace {

constexpr size_t kVariableLimit = 65536; // more than one firmware request can carry
constexpr uint32_t kActive = 0x1, kHidden = 0x8;

// The variable's data, without its attributes; false when it cannot be
// read or is larger than any variable KelCfg reads.
bool ReadVariable(const std::string &Root, const std::string &Name, std::string &Data) {
  int Fd = open((Root + "/" + Name + "-" + kGlobalGuidText).c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return false;
  std::string Bytes;
  char Chunk[4096];
  ssize_t Got = 0;
  while (Bytes.size() <= kVariableLimit + 4 && (Got = read(Fd, Chunk, sizeof Chunk)) > 0)
    Bytes.append(Chunk, (size_t)Got);
  close(Fd);
  if (Got < 0 || Bytes.size() < 4 || Bytes.size() > kVariableLimit + 4) return false;
  Data = Bytes.substr(4);
  return true;
}

unsigned Byte(const std::string &Data, size_t At) { return (unsigned char)Data[At]; }

void AppendUtf8(std::string &Text, unsigned Code) {
  if (Code < 0x80) {
    Text += (char)Code;
  } else if (Code < 0x800) {
    Text += (char)(0xC0 | (Code >> 6));
    Text += (char)(0x80 | (Code & 0x3F));
  } else {
    Text += (char)(0xE0 | (Code >> 12));
    Text += (char)(0x80 | ((Code >> 6) & 0x3F));
    Text += (char)(0x80 | (Code & 0x3F));
  }
}

// A load option's attributes, and its description up to its NUL unit (or
// the data's end), UCS-2 as UTF-8; a unit of a surrogate pair, which UCS-2
// does not have, as U+FFFD.
struct Option {
  uint32_t attributes = 0;
  std::optional<std::string> description;
};

Option DecodeOption(const std::string &Data) {
  Option O;
  if (Data.size() < 4) return O;
  O.attributes = Byte(Data, 0) | Byte(Data, 1) << 8 | Byte(Data, 2) << 16 | (uint32_t)Byte(Data, 3) << 24;
  if (Data.size() < 6) return O;
  std::string Text;
  for (size_t At = 6; At + 1 < Data.size(); At += 2) {
    unsigned Unit = Byte(Data, At) | Byte(Data, At + 1) << 8;
    if (Unit == 0) break;
    AppendUtf8(Text, Unit >= 0xD800 && Unit <= 0xDFFF ? 0xFFFD : Unit);
  }
  O.description = Text;
  return O;
}

std::string OptionName(unsigned Number) {
  char Name[16];
  snprintf(Name, sizeof Name, "Boot%04X", Number & 0xFFFF);
  return Name;
}

} // namespace

void AddKeptEntries(const std::string &Root, BootEntries &Order) {
  std::string Data;
  if (!ReadVariable(Root, "BootOrder", Data)) return;
  std::vector<BootEntry> All;
  size_t Listed = 0;
  for (size_t At = 0; At + 1 < Data.size(); At += 2) {
    unsigned Number = Byte(Data, At) | Byte(Data, At + 1) << 8;
    std::string Bytes;
    // An entry whose option does not exist KelCfg shows as missing.
    bool Missing =
        Listed < Order.entries.size() && Order.entries[Listed].number == Number && Order.entries[Listed].missing;
    if (Missing) {
      All.push_back(Order.entries[Listed++]);
      continue;
    }
    if (!ReadVariable(Root, OptionName(Number), Bytes)) return;
    Option O = DecodeOption(Bytes);
    bool Shown = Bytes.size() >= 4 && (O.attributes & kActive) && !(O.attributes & kHidden);
    if (!Shown) {
      All.push_back({Number, O.description, true});
      continue;
    }
    // The entries KelCfg printed, with its descriptions, in their places.
    if (Listed >= Order.entries.size() || Order.entries[Listed].number != Number) return;
    All.push_back(Order.entries[Listed++]);
  }
  if (Listed != Order.entries.size()) return;
  Order.entries = std::move(All);
  Order.keptKnown = true;
}

} // namespace kelapply
