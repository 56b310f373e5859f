// SPDX-License-Identifier: MIT
// The emulated machine's state: what a machine file holds, in the form the
// firmware model serves it from, and the facts every part reads from it
// (machine.cpp).
#ifndef KELSIM_MACHINE_H
#define KELSIM_MACHINE_H

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base.h"

namespace kelsim {

enum class SmbiosEntry { Systab, ProcSystab, Legacy, Legacy64, Dmi, None };

struct Firmware {
  bool toolTable = true;
  uint8_t tableVersion = 1; // 4 bits
  uint8_t vendorType = 1;   // 4 bits
  uint8_t flashVersion = 1;
  uint8_t dmiVersion = 1;
  uint8_t kelCfgVersion = 1;
  uint32_t swSmiPort = 0xB2;
  uint32_t mailboxAddress = 0x7E000000;
  uint32_t mailboxSize = 4124;
  SmbiosEntry smbiosEntry = SmbiosEntry::Systab;
  std::optional<std::string> systabText;
};

// One setup item as its option record and texts describe it.
struct Item {
  std::string name;
  std::string text;
  uint8_t opcode = 0x05;
  uint8_t dataType = 0;                   // 0..3 for the high-level kinds; raw records may hold more
  std::vector<uint64_t> values;           // Value[0..Count-1] of the option record
  std::vector<std::string> optionStrings; // one-of and ordered list: the text of Value[1..]
  std::vector<uint64_t> value;            // current value; an ordered list's elements
  nlohmann::json source;                  // what saving the item needs of its file (machine_items.h)
};

// A raw override of one catalogue area: absent (built from the items),
// bytes, or a size query that fails.
struct AreaOverride {
  bool present = false;
  bool failSize = false;
  std::vector<uint8_t> bytes;
};

struct Areas {
  AreaOverride names, options, texts, optionStrings;
};

// Non-volatile, boot service and runtime access: what a variable has when
// nothing says otherwise.
constexpr uint32_t kStandardAttributes = 7;
// Boot service and runtime access, not kept across a reset: what the
// firmware gives the variables it publishes for the running system.
constexpr uint32_t kRuntimeReadOnlyAttributes = 6;

struct Variable {
  std::string name;
  EFI_GUID guid{};
  uint32_t attributes = kStandardAttributes;
  bool readOnly = false;
  std::vector<uint8_t> data;
};

struct Password {
  bool set = false;
  std::string hash; // crypt(3) form
};

struct Passwords {
  Password admin, poweron;
};

struct Flash {
  bool locked = false;
  bool querySupported = true;
};

struct Platform {
  uint32_t failDevMemOpen = 0; // 0: never
  uint32_t failMmap = 0;
  bool failIoperm = false;
  // How long the tool's wait for another run's lock lasts here, in seconds;
  // absent: as long as on real hardware.
  std::optional<uint32_t> lockWaitSeconds;
};

struct Fault {
  uint32_t sub = 0;
  uint32_t nth = 1;
  uint32_t count = 1; // 0: every request from nth on
  std::optional<uint64_t> rc;
  std::optional<uint32_t> answerSize;
  std::optional<uint32_t> answerAreaSize;
  std::optional<uint64_t> answerVariableLen;
  nlohmann::json source;
};

// The dump, and the copies of the server's UEFI variables and SMBIOS
// tables ("" when not given).
struct ImportSources {
  std::string dump, efivars, smbios;
};

struct Machine {
  Firmware firmware;
  std::vector<Item> items;
  Areas areas;
  std::vector<Variable> variables;
  Passwords passwords;
  Flash flash;
  Platform platform;
  std::vector<Fault> faults;
  // What a twin was imported from (kelsim import): its defaults are the
  // values the dump showed, since a dump does not show defaults.
  std::optional<ImportSources> importedFrom;
  // A server's own SMBIOS structure table, served in place of the one the
  // emulator builds; the tool table in it carries the firmware's fields.
  std::optional<std::vector<uint8_t>> smbiosStructures;
  nlohmann::json source; // the whole document as loaded, for the parts saved unchanged
  std::string file;      // the machine file it was loaded from; "" when built in memory
};

extern const EFI_GUID kEfiGlobalVariableGuid;
extern const EFI_GUID kKelVariableGuid;

// What the firmware services, the machine file and `kelsim show` read from
// the state alike.

// A variable of the store, or null.
const Variable *FindVariable(const Machine &M, const std::string &Name, const EFI_GUID &Guid);
inline Variable *FindVariable(Machine &M, const std::string &Name, const EFI_GUID &Guid) {
  return const_cast<Variable *>(FindVariable(static_cast<const Machine &>(M), Name, Guid));
}
// Boot#### of the global GUID, four upper-case hexadecimal digits.
bool IsBootOption(const Variable &V);
// The variables the tool reads and writes by name: BootOrder and the boot
// options, the two group orders, PlatformLang and PlatformLangCodes.
bool IsToolVariable(const Variable &V);
// "Boot" and the number as four upper-case hexadecimal digits.
std::string BootOptionName(unsigned Number);
// The option numbers of a BootOrder; an odd trailing byte is not one.
std::vector<unsigned> BootOrderEntries(const Variable &Order);
// "global", "kel" or the registry format, as machine files and the trace
// name a GUID; GuidFromName reads those three forms back.
std::string GuidName(const EFI_GUID &Guid);
bool GuidFromName(const std::string &Name, EFI_GUID &Guid);
// Stored text up to its first NUL, or all of it.
std::string StoredText(const std::vector<uint8_t> &Data);
// The six boot groups from First (the UEFI or the legacy minimum), in the
// firmware's standard order.
std::vector<uint8_t> StandardGroupOrder(uint8_t First);
// Each code of a group order as its name, or "unknown(0x..)" outside the
// family that starts at Base.
std::vector<std::string> GroupOrderNames(const std::vector<uint8_t> &Codes, uint8_t Base);
// Whether a ';'-separated list of language codes, such as PlatformLangCodes
// holds, offers Code.
bool LanguageListOffers(const std::string &List, const std::string &Code);

bool IsOrderedList(const Item &I);
// One-of items and ordered lists: the kinds whose options have texts.
bool HasOptionTexts(const Item &I);
// An ordered list's elements: one per option.
uint32_t ElementCount(const Item &I);
// All the bits a value of the item's width holds.
uint64_t WidthMask(uint8_t DataType);

} // namespace kelsim

#endif
