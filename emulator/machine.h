// The emulated machine's state: what a machine file holds, in the form the
// firmware model serves it from.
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
  uint8_t dataType = 0;          // 0..3 for the high-level kinds; raw records may hold more
  std::vector<uint64_t> values;  // Value[0..Count-1] of the option record
  std::vector<std::string> optionStrings; // one-of and ordered list: the text of Value[1..]
  std::vector<uint64_t> value;   // current value; an ordered list's elements
  nlohmann::json source;         // the item as the machine file gave it, for saving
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

struct Variable {
  std::string name;
  EFI_GUID guid{};
  uint32_t attributes = 7;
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

struct Machine {
  Firmware firmware;
  std::vector<Item> items;
  Areas areas;
  std::vector<Variable> variables;
  Passwords passwords;
  Flash flash;
  Platform platform;
  std::vector<Fault> faults;
  nlohmann::json source; // the whole document as loaded, for the parts saved unchanged
};

extern const EFI_GUID kEfiGlobalVariableGuid;
extern const EFI_GUID kKelVariableGuid;

// Machine files. Errors name the file, the JSON path and the problem, in one
// line, and kelsim exits with 125 after printing them.
bool LoadMachineFile(const std::string &Path, Machine &Out, std::string &Error);
bool ParseMachine(const nlohmann::json &Doc, const std::string &Origin, Machine &Out, std::string &Error);
nlohmann::json MachineToJson(const Machine &M);
// Writes to a temporary file beside Path, fsyncs it and renames it over Path.
bool SaveMachineFile(const std::string &Path, const Machine &M, std::string &Error);

// Built-in profiles: "demo", "minimal", "synthetic:N". False when NAME is
// none of them.
bool BuiltinProfile(const std::string &Name, nlohmann::json &Out, std::string &Error);

// A person's view of the firmware state, for `kelsim show`.
std::string ShowMachine(const Machine &M);

// Finds a variable of the store, or null.
Variable *FindVariable(Machine &M, const std::string &Name, const EFI_GUID &Guid);

} // namespace kelsim

#endif
