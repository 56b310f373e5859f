// SPDX-License-Identifier: MIT
#include "machine.h"

#include <stdio.h>

#include "KelSmiFlashInfo.h"
#include "lines/boot_groups.h"
#include "machine_codec.h"

namespace kelsim {

// Answers questions about the machine's state: it finds and classifies variables, and turns GUIDs,
// boot orders, group codes and stored text into forms people read. GuidName and GuidFromName share
// one name table, so a short name that is written can be read back. FindVariable returns the first
// match as a pointer into the machine's own list, so adding or removing variables can invalidate
// it.
const EFI_GUID kEfiGlobalVariableGuid = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
const EFI_GUID kKelVariableGuid = {0x5C3A9E21, 0x7B44, 0x4D0E, {0xA1, 0xF6, 0x2E, 0x8D, 0x0B, 0x7C, 0x4A, 0x93}};

namespace {

const struct {
  const char *name;
  const EFI_GUID *guid;
} kGuidNames[] = {{"global", &kEfiGlobalVariableGuid}, {"kel", &kKelVariableGuid}};

} // namespace

const Variable *FindVariable(const Machine &M, const std::string &Name, const EFI_GUID &Guid) {
  for (const Variable &V : M.variables)
    if (V.name == Name && SameGuid(V.guid, Guid)) return &V;
  return nullptr;
}

bool IsBootOption(const Variable &V) {
  if (!SameGuid(V.guid, kEfiGlobalVariableGuid) || V.name.size() != 8 || V.name.compare(0, 4, "Boot") != 0)
    return false;
  return V.name.find_first_not_of("0123456789ABCDEF", 4) == std::string::npos;
}

bool IsToolVariable(const Variable &V) {
  if (SameGuid(V.guid, kKelVariableGuid)) return V.name == "UefiBootGroupOrder" || V.name == "LegacyBootGroupOrder";
  return SameGuid(V.guid, kEfiGlobalVariableGuid) &&
         (V.name == "BootOrder" || V.name == "PlatformLang" || V.name == "PlatformLangCodes" || IsBootOption(V));
}

std::string BootOptionName(unsigned Number) {
  char Name[16];
  // %04X sets a minimum width, so the mask is what keeps a larger number to four digits. 31 gives
  // Boot001F.
  snprintf(Name, sizeof Name, "Boot%04X", Number & 0xFFFF);
  return Name;
}

std::vector<unsigned> BootOrderEntries(const Variable &Order) {
  std::vector<unsigned> Numbers;
  // Each number is two bytes, low byte first: 1F 00 is 0x1F. Writing the test as K + 1 < size
  // avoids the wrap that size - 1 would have on empty data.
  for (size_t K = 0; K + 1 < Order.data.size(); K += 2) Numbers.push_back(Order.data[K] | Order.data[K + 1] << 8);
  return Numbers;
}

std::string GuidName(const EFI_GUID &Guid) {
  for (const auto &N : kGuidNames)
    if (SameGuid(*N.guid, Guid)) return N.name;
  return GuidToText(Guid);
}

bool GuidFromName(const std::string &Name, EFI_GUID &Guid) {
  for (const auto &N : kGuidNames) {
    if (Name == N.name) {
      Guid = *N.guid;
      return true;
    }
  }
  return ParseGuidText(Name, Guid);
}

std::string StoredText(const std::vector<uint8_t> &Data) {
  std::string Text(Data.begin(), Data.end());
  // Without a NUL, find returns npos and substr takes the whole text.
  return Text.substr(0, Text.find('\0'));
}

std::vector<uint8_t> StandardGroupOrder(uint8_t First) {
  std::vector<uint8_t> Order;
  for (uint8_t Group = 0; Group < kellines::kBootGroupCount; Group++) Order.push_back((uint8_t)(First + Group));
  return Order;
}

std::vector<std::string> GroupOrderNames(const std::vector<uint8_t> &Codes, uint8_t Base) {
  std::vector<std::string> Names;
  for (uint8_t Code : Codes)
    Names.push_back(Code >= Base && Code < Base + kellines::kBootGroupCount ? kellines::kBootGroupNames[Code - Base]
                                                                            : "unknown(" + HexNumber(Code) + ")");
  return Names;
}

// Compares whole entries, so "en" does not match an entry "en-US". After a trailing ';' Start
// equals the list's length, which compare accepts as an empty entry.
bool LanguageListOffers(const std::string &List, const std::string &Code) {
  for (size_t Start = 0;;) {
    size_t End = List.find(';', Start);
    if (List.compare(Start, End == std::string::npos ? std::string::npos : End - Start, Code) == 0) return true;
    if (End == std::string::npos) return false;
    Start = End + 1;
  }
}

bool IsOrderedList(const Item &I) { return I.opcode == OPTION_OPCODE_ORDERED_LIST; }

bool HasOptionTexts(const Item &I) { return I.opcode == OPTION_OPCODE_ONE_OF || IsOrderedList(I); }

// The first value is not an option, hence the minus one; the test for an empty list keeps the
// subtraction from wrapping.
uint32_t ElementCount(const Item &I) { return I.values.empty() ? 0 : (uint32_t)I.values.size() - 1; }

// Types 0, 1 and 2 are 8, 16 and 32 bits wide, so type 1 gives 0xFFFF. Type 3 is answered
// separately because shifting a 64-bit value by 64 is undefined.
uint64_t WidthMask(uint8_t DataType) { return DataType >= 3 ? ~0ULL : (1ULL << (8u << DataType)) - 1; }

} // namespace kelsim
