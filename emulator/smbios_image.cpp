// SPDX-License-Identifier: MIT
#include "smbios_image.h"

#include <string.h>

#include "KelSmbiosTable.h"
#include "base.h"

namespace kelsim {

namespace {

constexpr uint8_t kOemToolTableType = 0xD0;
// Every entry point announces the one version the structures are laid out
// for: type 0's extended ROM size is a 3.1 field.
constexpr uint8_t kSmbiosMajor = 3;
constexpr uint8_t kSmbiosMinor = 2;
constexpr uint8_t kSmbiosBcdRevision = 0x32;

// SMBIOS numbers are little-endian: 0xE800 is stored as 00 E8, whatever the host's own byte order.
void Put16(std::vector<uint8_t> &Out, uint16_t V) {
  Out.push_back((uint8_t)V);
  Out.push_back((uint8_t)(V >> 8));
}

void Put32(std::vector<uint8_t> &Out, uint32_t V) {
  for (int I = 0; I < 4; I++) Out.push_back((uint8_t)(V >> (8 * I)));
}

void Put64(std::vector<uint8_t> &Out, uint64_t V) {
  for (int I = 0; I < 8; I++) Out.push_back((uint8_t)(V >> (8 * I)));
}

// The string set that follows a structure's formatted area.
void PutStrings(std::vector<uint8_t> &Out, const std::vector<std::string> &Strings) {
  // Structures refer to these strings by position, counted from 1. An empty string in the middle
  // would read as the end of the set and hide those after it.
  for (const std::string &S : Strings) {
    Out.insert(Out.end(), S.begin(), S.end());
    Out.push_back(0);
  }
  // A set without strings is still two NULs; with only one, a reader would take the next
  // structure's type byte for part of this one.
  if (Strings.empty()) Out.push_back(0);
  Out.push_back(0);
}

void BiosInformation(std::vector<uint8_t> &Out) {
  Out.push_back(0);                  // type
  Out.push_back(0x1A);               // length: up to the extended ROM size
  Put16(Out, 0x0000);                // handle
  Out.push_back(1);                  // vendor
  Out.push_back(2);                  // BIOS version
  Put16(Out, 0xE800);                // starting address segment
  Out.push_back(3);                  // release date
  Out.push_back(0xFF);               // ROM size: 16 MB or more, the extended size says
  Put64(Out, 0x0000000000019880ull); // characteristics: PCI, upgradeable, shadowing, boot from CD, selectable boot
  Out.push_back(0x03);               // extension byte 1: ACPI, USB legacy
  Out.push_back(0x0D);               // extension byte 2: boot device selection, targeted content distribution, UEFI
  Out.push_back(1);                  // system BIOS major release
  Out.push_back(22);                 // minor release
  Out.push_back(0xFF);               // no embedded controller
  Out.push_back(0xFF);
  Put16(Out, 0x0020); // extended ROM size: 32 MB
  PutStrings(Out, {"Kelvane", "KV1.22.0 (2026-11-30)", "11/30/2026"});
}

void SystemInformation(std::vector<uint8_t> &Out) {
  static const uint8_t Uuid[16] = {0x3C, 0x1E, 0x8A, 0x52, 0x74, 0x0B, 0x4F, 0x11,
                                   0x9D, 0x2A, 0x6B, 0x44, 0x01, 0xC7, 0x5E, 0x90};
  Out.push_back(1);
  Out.push_back(0x1B);
  Put16(Out, 0x0001);
  Out.push_back(1); // manufacturer
  Out.push_back(2); // product
  Out.push_back(3); // version
  Out.push_back(4); // serial number
  Out.insert(Out.end(), Uuid, Uuid + 16);
  Out.push_back(6); // wake-up type: power switch
  Out.push_back(5); // SKU
  Out.push_back(6); // family
  PutStrings(Out, {"Kelvane", "KS2200 Two-Socket Server", "Rev. B", "KS22B0471193", "KS2200-2U-12LFF", "KS2200"});
}

void BaseboardInformation(std::vector<uint8_t> &Out) {
  Out.push_back(2);
  Out.push_back(0x0F);
  Put16(Out, 0x0002);
  Out.push_back(1);    // manufacturer
  Out.push_back(2);    // product
  Out.push_back(3);    // version
  Out.push_back(4);    // serial number
  Out.push_back(5);    // asset tag
  Out.push_back(0x09); // features: a hosting board, replaceable
  Out.push_back(6);    // location in the chassis
  Put16(Out, 0x0003);  // the chassis below
  Out.push_back(0x0A); // board type: motherboard
  Out.push_back(0);    // no contained objects
  PutStrings(Out, {"Kelvane", "KB2200-M", "1.02", "KB22M0388154", "Not Specified", "Main Board"});
}

void ChassisInformation(std::vector<uint8_t> &Out) {
  Out.push_back(3);
  Out.push_back(0x16);
  Put16(Out, 0x0003);
  Out.push_back(1);    // manufacturer
  Out.push_back(0x17); // type: rack mount chassis
  Out.push_back(2);    // version
  Out.push_back(3);    // serial number
  Out.push_back(4);    // asset tag
  Out.push_back(3);    // boot-up state: safe
  Out.push_back(3);    // power supply state: safe
  Out.push_back(3);    // thermal state: safe
  Out.push_back(3);    // security status: none
  Put32(Out, 0);       // OEM-defined
  Out.push_back(2);    // height: 2 U
  Out.push_back(2);    // power cords
  Out.push_back(0);    // no contained elements
  Out.push_back(3);    // element record length
  Out.push_back(5);    // SKU number
  PutStrings(Out, {"Kelvane", "Rev. B", "KC22B0471193", "Not Specified", "KS2200-2U"});
}

void ToolTable(std::vector<uint8_t> &Out, const Firmware &F) {
  SMBIOS_KELTOOL_TABLE T;
  memset(&T, 0, sizeof T);
  T.Hdr.Type = kOemToolTableType;
  T.Hdr.Length = sizeof T;
  T.Hdr.Handle = 0x0004;
  T.Signature = KELTOOL_SIGNATURE;
  PutToolTableFields(F, &T);
  const uint8_t *Bytes = (const uint8_t *)&T;
  Out.insert(Out.end(), Bytes, Bytes + sizeof T);
  PutStrings(Out, {});
}

// Type 127 with the bare four-byte header tells readers that no structure follows, so it has to
// come last.
void EndOfTable(std::vector<uint8_t> &Out) {
  Out.push_back(127);
  Out.push_back(4);
  Put16(Out, 0xFFFE);
  PutStrings(Out, {});
}

// Makes the bytes From..To of an entry point sum to zero at byte At.
void Checksum(std::vector<uint8_t> &E, size_t From, size_t To, size_t At) {
  uint8_t Sum = 0;
  // Cleared first so that an old value does not count in the sum. To is exclusive and At must lie
  // inside the range. If the other bytes add up to 0xFA, the byte becomes 0x06.
  E[At] = 0;
  for (size_t I = From; I < To; I++) Sum = (uint8_t)(Sum + E[I]);
  E[At] = (uint8_t)(0 - Sum);
}

} // namespace

void PutToolTableFields(const Firmware &F, void *Table) {
  SMBIOS_KELTOOL_TABLE T;
  memcpy(&T, Table, sizeof T);
  T.Version.TableVersion = F.tableVersion & 0xF;
  T.Version.VendorType = F.vendorType & 0xF;
  T.Version.KelFlashVersion = F.flashVersion;
  T.Version.KelDmiVersion = F.dmiVersion;
  T.Version.KelCfgVersion = F.kelCfgVersion;
  T.SwSmiPort = F.swSmiPort;
  T.MemoryAddress = F.mailboxAddress;
  T.MemorySize = F.mailboxSize;
  memcpy(Table, &T, sizeof T);
}

std::vector<uint8_t> BuildSmbiosTable(const Firmware &F) {
  std::vector<uint8_t> Out;
  BiosInformation(Out);
  SystemInformation(Out);
  BaseboardInformation(Out);
  ChassisInformation(Out);
  if (F.toolTable) ToolTable(Out, F);
  EndOfTable(Out);
  return Out;
}

uint16_t CountSmbiosStructures(const Firmware &F) { return F.toolTable ? 6 : 5; }

uint16_t LargestSmbiosStructure(const std::vector<uint8_t> &Table) {
  size_t Largest = 0;
  for (size_t At = 0; At + 4 <= Table.size();) {
    size_t End = At + Table[At + 1];
    while (End + 1 < Table.size() && (Table[End] != 0 || Table[End + 1] != 0)) End++;
    End = End + 2 < Table.size() ? End + 2 : Table.size();
    if (End - At > Largest) Largest = End - At;
    if (Table[At] == 127 || Table[At + 1] < 4) break;
    At = End;
  }
  return (uint16_t)Largest;
}

std::vector<uint8_t> BuildEntryPoint32(uint64_t TableAddress, uint32_t TableLength, uint16_t Structures,
                                       uint16_t LargestStructure) {
  std::vector<uint8_t> E = {'_', 'S', 'M', '_', 0, 0x1F, kSmbiosMajor, kSmbiosMinor};
  Put16(E, LargestStructure);
  E.push_back(0); // entry point revision
  E.insert(E.end(), 5, 0);
  E.insert(E.end(), {'_', 'D', 'M', 'I', '_', 0});
  Put16(E, (uint16_t)TableLength);
  Put32(E, (uint32_t)TableAddress);
  Put16(E, Structures);
  E.push_back(kSmbiosBcdRevision);
  Checksum(E, 16, 31, 21);
  Checksum(E, 0, 31, 4);
  return E;
}

std::vector<uint8_t> BuildEntryPoint64(uint64_t TableAddress, uint32_t TableLength) {
  std::vector<uint8_t> E = {'_', 'S', 'M', '3', '_', 0, 0x18, kSmbiosMajor, kSmbiosMinor, 0, 1, 0};
  Put32(E, TableLength);
  Put64(E, TableAddress);
  Checksum(E, 0, 24, 5);
  return E;
}

std::vector<uint8_t> BuildDmiEntryPoint(uint64_t TableAddress, uint32_t TableLength, uint16_t Structures) {
  std::vector<uint8_t> E = {'_', 'D', 'M', 'I', '_', 0};
  Put16(E, (uint16_t)TableLength);
  Put32(E, (uint32_t)TableAddress);
  Put16(E, Structures);
  E.push_back(kSmbiosBcdRevision);
  Checksum(E, 0, 15, 5);
  return E;
}

std::string DefaultSystabText(uint64_t EntryPoint32, uint64_t EntryPoint64) {
  char Text[256];
  // Only the two SMBIOS lines depend on the arguments. Even with 16-digit addresses the text fits
  // the buffer.
  snprintf(Text, sizeof Text,
           "ACPI20=0x7f7fc014\nACPI=0x7f7fc000\nSMBIOS3=0x%llx\nSMBIOS=0x%llx\nMEMATTR=0x7a3b2018\n"
           "ESRT=0x7b4f9698\nTPMEventLog=0x7a1c5018\n",
           (unsigned long long)EntryPoint64, (unsigned long long)EntryPoint32);
  return Text;
}

std::string ExpandSystabText(const std::string &Text, uint64_t EntryPoint32) {
  char Hex[32], Dec[32], Oct[32];
  // For 0xF0000 the three forms are 0xf0000, 983040 and 03600000.
  snprintf(Hex, sizeof Hex, "0x%llx", (unsigned long long)EntryPoint32);
  snprintf(Dec, sizeof Dec, "%llu", (unsigned long long)EntryPoint32);
  snprintf(Oct, sizeof Oct, "0%llo", (unsigned long long)EntryPoint32);
  // Every key ends in its brace, so none is a prefix of another and their order does not matter.
  const std::pair<const char *, const char *> Keys[] = {
      {"{SMBIOS_DEC}", Dec}, {"{SMBIOS_OCT}", Oct}, {"{SMBIOS}", Hex}};
  std::string Out;
  for (size_t I = 0; I < Text.size();) {
    bool Replaced = false;
    for (const auto &Key : Keys) {
      size_t Length = strlen(Key.first);
      // compare stops at the end of Text, so a cut-off key such as "{SMB" at the end just fails to
      // match and is copied as it is.
      if (Text.compare(I, Length, Key.first) == 0) {
        Out += Key.second;
        I += Length;
        Replaced = true;
        break;
      }
    }
    if (!Replaced) Out += Text[I++];
  }
  return Out;
}

} // namespace kelsim
