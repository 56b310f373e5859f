// SPDX-License-Identifier: MIT
#include "dmi_id.h"

#include <stdio.h>

namespace kelsim {

namespace {

// One structure of the table: its formatted area and its strings.
struct Structure {
  const uint8_t *bytes = nullptr;
  size_t length = 0;
  std::vector<std::string> strings;
};

// The first structure of each type, or an empty one.
std::vector<Structure> FirstOfEachType(const std::vector<uint8_t> &Table, uint8_t Types) {
  std::vector<Structure> Found(Types);
  for (size_t At = 0; At + 4 <= Table.size();) {
    uint8_t Type = Table[At], Length = Table[At + 1];
    if (Length < 4 || At + Length > Table.size()) break;
    Structure S{&Table[At], Length, {}};
    size_t End = At + Length;
    std::string Text;
    for (; End < Table.size(); End++) {
      if (Table[End] != 0) {
        Text.push_back((char)Table[End]);
        continue;
      }
      if (Text.empty()) break;
      S.strings.push_back(Text);
      Text.clear();
    }
    // The string set ends with two NULs; a structure without strings has both.
    End = S.strings.empty() ? End + 2 : End + 1;
    if (Type < Types && Found[Type].bytes == nullptr) Found[Type] = S;
    if (Type == 127) break;
    At = End;
  }
  return Found;
}

// The string a field at Offset names; false when the structure has no such
// field or string.
bool StringField(const Structure &S, size_t Offset, std::string &Out) {
  if (Offset >= S.length || S.bytes[Offset] == 0 || S.bytes[Offset] > S.strings.size()) return false;
  Out = S.strings[S.bytes[Offset] - 1];
  while (!Out.empty() && Out.back() == ' ') Out.pop_back();
  return true;
}

// SMBIOS 2.6 and later store the UUID's first three fields little-endian.
std::string UuidText(const uint8_t *U) {
  char Text[40];
  snprintf(Text, sizeof Text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", U[3], U[2], U[1],
           U[0], U[5], U[4], U[7], U[6], U[8], U[9], U[10], U[11], U[12], U[13], U[14], U[15]);
  return Text;
}

struct Field {
  const char *name;
  uint8_t type;
  uint8_t offset;
  const char *alias; // its key in the modalias, or null
  bool secret;
};

constexpr Field kFields[] = {
    {"bios_vendor", 0, 0x04, "bvn", false},      {"bios_version", 0, 0x05, "bvr", false},
    {"bios_date", 0, 0x08, "bd", false},         {"sys_vendor", 1, 0x04, "svn", false},
    {"product_name", 1, 0x05, "pn", false},      {"product_version", 1, 0x06, "pvr", false},
    {"product_serial", 1, 0x07, nullptr, true},  {"product_sku", 1, 0x19, "sku", false},
    {"product_family", 1, 0x1A, nullptr, false}, {"board_vendor", 2, 0x04, "rvn", false},
    {"board_name", 2, 0x05, "rn", false},        {"board_version", 2, 0x06, "rvr", false},
    {"board_serial", 2, 0x07, nullptr, true},    {"board_asset_tag", 2, 0x08, nullptr, false},
    {"chassis_vendor", 3, 0x04, "cvn", false},   {"chassis_version", 3, 0x06, "cvr", false},
    {"chassis_serial", 3, 0x07, nullptr, true},  {"chassis_asset_tag", 3, 0x08, nullptr, false},
};

// The modalias keeps only printable characters other than ':' and space.
std::string AliasValue(const std::string &Text) {
  std::string Out;
  for (char C : Text)
    if (C > ' ' && C < 127 && C != ':') Out.push_back(C);
  return Out;
}

} // namespace

std::vector<DmiIdFile> DmiIdFiles(const std::vector<uint8_t> &Table) {
  std::vector<Structure> S = FirstOfEachType(Table, 4);
  std::vector<DmiIdFile> Files;
  // The modalias's keys, in the kernel's order, with their values.
  std::vector<std::pair<std::string, std::string>> Alias;
  for (const Field &F : kFields) {
    std::string Value;
    if (!StringField(S[F.type], F.offset, Value)) continue;
    Files.push_back({F.name, Value + "\n", F.secret ? (mode_t)0400 : (mode_t)0444});
    if (F.alias != nullptr) Alias.push_back({F.alias, Value});
  }
  const Structure &Bios = S[0], &System = S[1], &Chassis = S[3];
  if (Bios.length >= 0x16 && Bios.bytes[0x14] != 0xFF) {
    std::string Release = std::to_string(Bios.bytes[0x14]) + "." + std::to_string(Bios.bytes[0x15]);
    Files.push_back({"bios_release", Release + "\n", 0444});
    Alias.push_back({"br", Release});
  }
  if (System.length >= 0x18) Files.push_back({"product_uuid", UuidText(System.bytes + 8) + "\n", 0400});
  if (Chassis.length > 5) {
    std::string Type = std::to_string(Chassis.bytes[5] & 0x7F);
    Files.push_back({"chassis_type", Type + "\n", 0444});
    Alias.push_back({"ct", Type});
  }
  static const char *const kOrder[] = {"bvn", "bvr", "bd",  "br",  "efr", "svn", "pn", "pvr",
                                       "rvn", "rn",  "rvr", "cvn", "ct",  "cvr", "sku"};
  std::string Modalias = "dmi";
  for (const char *Key : kOrder)
    for (const auto &[K, V] : Alias)
      if (K == Key) Modalias += ":" + K + AliasValue(V);
  Modalias += ":";
  Files.push_back({"modalias", Modalias + "\n", 0444});
  Files.push_back({"uevent", "MODALIAS=" + Modalias + "\n", 0644});
  return Files;
}

} // namespace kelsim
