// SPDX-License-Identifier: MIT
// The files Linux derives from SMBIOS under /sys/class/dmi/id, from tables
// of every shape: a field is there only when its structure and string are.
#include <gtest/gtest.h>

#include "emulator/dmi_id.h"
#include "emulator/smbios_image.h"

namespace {

using kelsim::DmiIdFile;

std::vector<uint8_t> Structure(std::vector<uint8_t> Formatted, const std::vector<std::string> &Strings) {
  for (const std::string &S : Strings) {
    Formatted.insert(Formatted.end(), S.begin(), S.end());
    Formatted.push_back(0);
  }
  if (Strings.empty()) Formatted.push_back(0);
  Formatted.push_back(0);
  return Formatted;
}

// "name mode text" of each file, text without its newline.
std::vector<std::string> Files(const std::vector<uint8_t> &Table) {
  std::vector<std::string> Out;
  for (const DmiIdFile &F : kelsim::DmiIdFiles(Table)) {
    char Mode[8];
    snprintf(Mode, sizeof Mode, "%o", (unsigned)F.mode);
    EXPECT_EQ(F.text.back(), '\n') << F.name;
    Out.push_back(F.name + " " + Mode + " " + F.text.substr(0, F.text.size() - 1));
  }
  return Out;
}

TEST(DmiId, TheDemoTableGivesEveryFile) {
  kelsim::Firmware F;
  std::vector<std::string> Names;
  for (const DmiIdFile &File : kelsim::DmiIdFiles(kelsim::BuildSmbiosTable(F))) Names.push_back(File.name);
  EXPECT_EQ(Names,
            std::vector<std::string>({"bios_vendor",    "bios_version",      "bios_date",      "sys_vendor",
                                      "product_name",   "product_version",   "product_serial", "product_sku",
                                      "product_family", "board_vendor",      "board_name",     "board_version",
                                      "board_serial",   "board_asset_tag",   "chassis_vendor", "chassis_version",
                                      "chassis_serial", "chassis_asset_tag", "bios_release",   "product_uuid",
                                      "chassis_type",   "modalias",          "uevent"}));
}

TEST(DmiId, FieldsWithoutTheirStringOrStructureAreLeftOut) {
  struct Case {
    const char *Name;
    std::vector<uint8_t> Table;
    std::vector<std::string> Files;
  } Cases[] = {
      {"only an end of table", Structure({127, 4, 0xFE, 0xFF}, {}), {"modalias 444 dmi:", "uevent 644 MODALIAS=dmi:"}},
      // A 2.0 BIOS structure: no release bytes. String 3 of two is none, and
      // trailing blanks go.
      {"short structures and missing strings",
       Structure({0, 0x12, 0, 0, 1, 2, 0, 0xE8, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {"Vendor:A  ", "V 1"}),
       {"bios_vendor 444 Vendor:A", "bios_version 444 V 1",
        "modalias 444 dmi:bvnVendorA:bvrV1:", "uevent 644 MODALIAS=dmi:bvnVendorA:bvrV1:"}},
      // A structure that runs past the table ends the walk.
      {"a structure past the end", {1, 0x1B, 1, 0, 1, 2}, {"modalias 444 dmi:", "uevent 644 MODALIAS=dmi:"}},
  };
  for (const Case &C : Cases) EXPECT_EQ(Files(C.Table), C.Files) << C.Name;
}

} // namespace
