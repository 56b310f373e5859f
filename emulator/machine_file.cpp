// SPDX-License-Identifier: MIT
// Reading a machine file: the document's top level and its small parts.
#include "machine_file.h"

#include <errno.h>
#include <string.h>

#include <fstream>
#include <sstream>

#include "machine_codec.h"
#include "machine_faults.h"
#include "machine_items.h"
#include "machine_passwords.h"
#include "machine_twin.h"
#include "machine_variables.h"
#include "memory_layout.h"
#include "platform.h"

namespace kelsim {

using nlohmann::json;

static bool ParseSmbiosEntry(JsonReader &R, const json &J, const std::string &Path, SmbiosEntry &Out) {
  static const struct {
    const char *name;
    SmbiosEntry entry;
  } kEntries[] = {{"systab", SmbiosEntry::Systab}, {"proc-systab", SmbiosEntry::ProcSystab},
                  {"legacy", SmbiosEntry::Legacy}, {"legacy64", SmbiosEntry::Legacy64},
                  {"dmi", SmbiosEntry::Dmi},       {"none", SmbiosEntry::None}};
  std::string Text;
  if (!J.contains("smbiosEntry")) return true;
  if (!R.String(J, Path, "smbiosEntry", Text)) return false;
  for (const auto &E : kEntries) {
    if (Text == E.name) {
      Out = E.entry;
      return true;
    }
  }
  return R.Fail(JsonPath(Path, "smbiosEntry"), "must be systab, proc-systab, legacy, legacy64, dmi or none");
}

static bool ParseFirmware(JsonReader &R, const json &Doc, Firmware &F) {
  auto It = Doc.find("firmware");
  if (It == Doc.end()) return true;
  const json &J = *It;
  const std::string Path = "firmware";
  if (!R.Object(J, Path,
                {"toolTable", "tableVersion", "vendorType", "flashVersion", "dmiVersion", "kelCfgVersion",
                 "swSmiPort", "mailboxAddress", "mailboxSize", "smbiosEntry", "systabText"}) ||
      !R.Bool(J, Path, "toolTable", F.toolTable) || !R.Narrow(J, Path, "tableVersion", 0xF, F.tableVersion) ||
      !R.Narrow(J, Path, "vendorType", 0xF, F.vendorType) ||
      !R.Narrow(J, Path, "flashVersion", 0xFF, F.flashVersion) ||
      !R.Narrow(J, Path, "dmiVersion", 0xFF, F.dmiVersion) ||
      !R.Narrow(J, Path, "kelCfgVersion", 0xFF, F.kelCfgVersion) ||
      !R.Narrow(J, Path, "swSmiPort", 0xFFFFFFFF, F.swSmiPort) ||
      !R.Narrow(J, Path, "mailboxAddress", 0xFFFFFFFF, F.mailboxAddress) ||
      !R.Narrow(J, Path, "mailboxSize", 0xFFFFFFFF, F.mailboxSize) || !ParseSmbiosEntry(R, J, Path, F.smbiosEntry))
    return false;
  if (J.contains("systabText")) {
    std::string Text;
    if (!R.String(J, Path, "systabText", Text)) return false;
    F.systabText = Text;
  }
  MemoryPlan Plan;
  std::string Where, Problem;
  return PlanMemory(F, Plan, Where, Problem) || R.Fail(Where, Problem);
}

static bool ParseArea(JsonReader &R, const json &J, const std::string &Path, AreaOverride &A) {
  A.present = true;
  if (J.is_null()) {
    A.failSize = true;
    return true;
  }
  if (!J.is_string()) return R.Fail(Path, "must be a hexadecimal string, \"\" or null");
  std::string Problem;
  if (!HexToBytes(J.get<std::string>(), A.bytes, Problem)) return R.Fail(Path, Problem);
  return true;
}

static bool ParseAreas(JsonReader &R, const json &Doc, Areas &A) {
  auto It = Doc.find("areas");
  if (It == Doc.end()) return true;
  if (!R.Object(*It, "areas", {"names", "options", "texts", "optionStrings"})) return false;
  const struct {
    const char *key;
    AreaOverride *area;
  } kAreas[] = {{"names", &A.names}, {"options", &A.options}, {"texts", &A.texts}, {"optionStrings", &A.optionStrings}};
  for (const auto &Area : kAreas) {
    auto Found = It->find(Area.key);
    if (Found != It->end() && !ParseArea(R, *Found, JsonPath("areas", Area.key), *Area.area)) return false;
  }
  return true;
}

static bool ParseFlash(JsonReader &R, const json &Doc, Flash &F) {
  auto It = Doc.find("flash");
  if (It == Doc.end()) return true;
  std::string Query = "supported";
  if (!R.Object(*It, "flash", {"locked", "query"}) || !R.Bool(*It, "flash", "locked", F.locked) ||
      !R.String(*It, "flash", "query", Query))
    return false;
  if (Query != "supported" && Query != "unsupported") return R.Fail("flash.query", "must be supported or unsupported");
  F.querySupported = Query == "supported";
  return true;
}

// The tool's wait can be made shorter for tests, never longer than on real
// hardware.
static bool ParseLockWait(JsonReader &R, const json &J, std::optional<uint32_t> &Out) {
  if (!J.contains("lockWaitSeconds")) return true;
  uint64_t Seconds = 0;
  if (!R.Number(J, "platform", "lockWaitSeconds", ~0ULL, Seconds)) return false;
  if (Seconds > RUN_LOCK_WAIT_SECONDS)
    return R.Fail("platform.lockWaitSeconds",
                  "must be from 0 to " + std::to_string(RUN_LOCK_WAIT_SECONDS) + " (the wait on real hardware)");
  Out = (uint32_t)Seconds;
  return true;
}

static bool ParsePlatform(JsonReader &R, const json &Doc, Platform &P) {
  auto It = Doc.find("platform");
  if (It == Doc.end()) return true;
  return R.Object(*It, "platform", {"failDevMemOpen", "failMmap", "failIoperm", "lockWaitSeconds"}) &&
         R.Narrow(*It, "platform", "failDevMemOpen", 0xFFFFFFFF, P.failDevMemOpen) &&
         R.Narrow(*It, "platform", "failMmap", 0xFFFFFFFF, P.failMmap) &&
         R.Bool(*It, "platform", "failIoperm", P.failIoperm) && ParseLockWait(R, *It, P.lockWaitSeconds);
}

static bool ParseFormat(JsonReader &R, const json &Doc) {
  auto It = Doc.find("format");
  if (It == Doc.end()) return R.Fail("format", "missing: a machine file starts with \"format\": 1");
  uint64_t Format = 0;
  if (!R.NumberAt(*It, "format", ~0ULL, Format)) return false;
  if (Format != 1) return R.Fail("format", "version " + std::to_string(Format) + " is not supported (this kelsim reads 1)");
  return true;
}

static bool ParseParts(const json &Doc, json *Movable, const std::string &Origin, Machine &Out, std::string &Error) {
  JsonReader R(Origin, Error);
  Machine M;
  if (!R.Object(Doc, "",
                {"format", "importedFrom", "firmware", "items", "areas", "variables", "passwords", "flash", "platform",
                 "faults", "smbios"}) ||
      !ParseFormat(R, Doc) || !ParseFirmware(R, Doc, M.firmware) || !ParseTwinParts(R, Doc, M) ||
      !ParseItems(R, Doc, Movable, M) ||
      !ParseAreas(R, Doc, M.areas) || !ParseVariables(R, Doc, M) || !ParsePasswords(R, Doc, M) ||
      !ParseFlash(R, Doc, M.flash) || !ParsePlatform(R, Doc, M.platform) || !ParseFaults(R, Doc, M))
    return false;
  // Only what is saved as written is kept: the items keep their own source,
  // and a plain password must never reach a file through it.
  M.source = json::object();
  for (const char *Key : {"format", "firmware", "areas", "platform", "faults"})
    if (Doc.contains(Key)) M.source[Key] = Doc[Key];
  Out = std::move(M);
  return true;
}

bool ParseMachine(const json &Doc, const std::string &Origin, Machine &Out, std::string &Error) {
  return ParseParts(Doc, nullptr, Origin, Out, Error);
}

bool ParseOwnedMachine(json &Doc, const std::string &Origin, Machine &Out, std::string &Error) {
  return ParseParts(Doc, &Doc, Origin, Out, Error);
}

// nlohmann's messages start with "[json.exception.parse_error.101] ".
static std::string ParseErrorText(const char *What) {
  std::string Text = What;
  size_t End = Text.find("] ");
  return End == std::string::npos ? Text : Text.substr(End + 2);
}

bool LoadMachineFile(const std::string &Path, Machine &Out, std::string &Error) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) {
    Error = Path + ": cannot open: " + strerror(errno);
    return false;
  }
  std::stringstream Text;
  Text << In.rdbuf();
  if (In.bad()) {
    Error = Path + ": cannot read: " + strerror(errno);
    return false;
  }
  json Doc;
  try {
    Doc = json::parse(Text.str());
  } catch (const json::exception &E) {
    Error = Path + ": not valid JSON: " + ParseErrorText(E.what());
    return false;
  }
  if (!ParseOwnedMachine(Doc, Path, Out, Error)) return false;
  Out.file = Path;
  return true;
}

} // namespace kelsim
