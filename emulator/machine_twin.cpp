// SPDX-License-Identifier: MIT
// `importedFrom` is the dump's name alone, as twins of a dump have always
// said, or an object naming each source.
#include "machine_twin.h"

#include "machine_codec.h"
#include "smbios_structures.h"

namespace kelsim {

using nlohmann::json;

namespace {

bool ParseImportedFrom(JsonReader &R, const json &Doc, Machine &M) {
  auto It = Doc.find("importedFrom");
  if (It == Doc.end()) return true;
  ImportSources S;
  if (It->is_string()) {
    S.dump = It->get<std::string>();
  } else if (!It->is_object()) {
    return R.Fail("importedFrom", "must be a string (the dump) or an object naming dump, efivars and smbios");
  } else if (!R.Object(*It, "importedFrom", {"dump", "efivars", "smbios"}) ||
             !R.String(*It, "importedFrom", "dump", S.dump) || !R.String(*It, "importedFrom", "efivars", S.efivars) ||
             !R.String(*It, "importedFrom", "smbios", S.smbios)) {
    return false;
  }
  M.importedFrom = S;
  return true;
}

bool ParseSmbios(JsonReader &R, const json &Doc, Machine &M) {
  auto It = Doc.find("smbios");
  if (It == Doc.end()) return true;
  std::string Hex, Problem;
  if (!R.Object(*It, "smbios", {"structures"}) || !R.String(*It, "smbios", "structures", Hex)) return false;
  std::vector<uint8_t> Table;
  if (!HexToBytes(Hex, Table, Problem)) return R.Fail("smbios.structures", Problem);
  StructureWalk Walk;
  if (!WalkSmbiosStructures(Table, Walk, Problem)) return R.Fail("smbios.structures", Problem);
  if (Walk.length != Table.size())
    return R.Fail("smbios.structures", "holds " + std::to_string(Table.size() - Walk.length) +
                                           " bytes after the end-of-table structure");
  if (Table.size() > kMaxSmbiosStructures)
    return R.Fail("smbios.structures", "holds " + std::to_string(Table.size()) + " bytes, more than the " +
                                           std::to_string(kMaxSmbiosStructures) + " the emulated SMBIOS region holds");
  if (Walk.toolTable != M.firmware.toolTable)
    return R.Fail("smbios.structures", Walk.toolTable ? "hold a tool table, which firmware.toolTable false denies"
                                                      : "hold no tool table; say so with firmware.toolTable false");
  M.smbiosStructures = std::move(Table);
  return true;
}

} // namespace

bool ParseTwinParts(JsonReader &R, const json &Doc, Machine &M) {
  return ParseImportedFrom(R, Doc, M) && ParseSmbios(R, Doc, M);
}

void AddTwinParts(const Machine &M, json &J) {
  if (M.importedFrom) {
    const ImportSources &S = *M.importedFrom;
    if (S.efivars.empty() && S.smbios.empty()) {
      J["importedFrom"] = S.dump;
    } else {
      json From = {{"dump", S.dump}};
      if (!S.efivars.empty()) From["efivars"] = S.efivars;
      if (!S.smbios.empty()) From["smbios"] = S.smbios;
      J["importedFrom"] = std::move(From);
    }
  }
  if (M.smbiosStructures) J["smbios"] = {{"structures", BytesToHex(*M.smbiosStructures)}};
}

} // namespace kelsim
