// SPDX-License-Identifier: MIT
// `importedFrom` is the dump's name alone, as twins of a dump have always
// said, or an object naming each source.
#include "machine_twin.h"

#include "machine_codec.h"
#include "smbios_structures.h"

namespace kelsim {

using nlohmann::json;

bool ParseImportedFrom(JsonReader &R, JsonValue J, Machine &M) {
  ImportSources S;
  if (J.is_string()) {
    S.dump = std::string(J.str());
  } else if (!J.is_object()) {
    return R.Fail("importedFrom", "must be a string (the dump) or an object naming dump, efivars and smbios");
  } else if (!R.Object(J, "importedFrom", {"dump", "efivars", "smbios"}) ||
             !R.String(J, "importedFrom", "dump", S.dump) || !R.String(J, "importedFrom", "efivars", S.efivars) ||
             !R.String(J, "importedFrom", "smbios", S.smbios)) {
    return false;
  }
  M.importedFrom = S;
  return true;
}

bool ParseSmbios(JsonReader &R, JsonValue J, Machine &M) {
  std::string Hex, Problem;
  if (!R.Object(J, "smbios", {"structures"}) || !R.String(J, "smbios", "structures", Hex)) return false;
  std::vector<uint8_t> Table;
  if (!HexToBytes(Hex, Table, Problem)) return R.Fail("smbios.structures", Problem);
  StructureWalk Walk;
  if (!WalkSmbiosStructures(Table, Walk, Problem)) return R.Fail("smbios.structures", Problem);
  if (Walk.length != Table.size())
    return R.Fail("smbios.structures",
                  "holds " + std::to_string(Table.size() - Walk.length) + " bytes after the end-of-table structure");
  if (Table.size() > kMaxSmbiosStructures)
    return R.Fail("smbios.structures", "holds " + std::to_string(Table.size()) + " bytes, more than the " +
                                           std::to_string(kMaxSmbiosStructures) + " the emulated SMBIOS region holds");
  M.smbiosStructures = std::move(Table);
  return true;
}

bool CheckTwinParts(JsonReader &R, const Machine &M) {
  if (!M.smbiosStructures) return true;
  StructureWalk Walk;
  std::string Problem;
  if (!WalkSmbiosStructures(*M.smbiosStructures, Walk, Problem)) return R.Fail("smbios.structures", Problem);
  if (Walk.toolTable != M.firmware.toolTable)
    return R.Fail("smbios.structures", Walk.toolTable ? "hold a tool table, which firmware.toolTable false denies"
                                                      : "hold no tool table; say so with firmware.toolTable false");
  return true;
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
