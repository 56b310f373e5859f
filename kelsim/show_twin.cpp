// SPDX-License-Identifier: MIT
// `kelsim show` of a twin: what it was made from, and where it differs from
// the server it stands for.
#include "emulator/machine_codec.h"
#include "emulator/smbios_structures.h"
#include "show.h"

namespace kelsim {

namespace {

void ShowSmbios(const Machine &M, std::string &Out) {
  if (!M.smbiosStructures) return;
  StructureWalk Walk;
  std::string Problem;
  // Structures that cannot be walked are left out without a word: Problem is dropped and the
  // caller still gets the other lines.
  if (!WalkSmbiosStructures(*M.smbiosStructures, Walk, Problem)) return;
  std::string From = M.importedFrom && !M.importedFrom->smbios.empty() ? ", from " + M.importedFrom->smbios : "";
  Out += "SMBIOS: the server's " + std::to_string(Walk.count) + " structures (" +
         std::to_string(M.smbiosStructures->size()) + " bytes)" + From + "\n";
  if (!Walk.toolTable) return;
  Firmware Server;
  // Server is a scratch Firmware, filled again from the stored table. M.firmware can differ from
  // it, because import falls back to the default mailbox address when PlanMemory refuses the
  // table's own. toolTableAt is used only after the toolTable test above.
  ReadToolTable(*M.smbiosStructures, Walk.toolTableAt, Server);
  if (Server.mailboxAddress != M.firmware.mailboxAddress)
    Out += "The server's tool table puts the mailbox at " + HexNumber(Server.mailboxAddress) +
           ", which does not fit the emulated memory: the twin's is at " + HexNumber(M.firmware.mailboxAddress) +
           ", and its tool table says so\n";
}

} // namespace

void ShowImportSources(const Machine &M, std::string &Out) {
  // Taken from the machine, not from whether Out is empty, since Out is appended to and may
  // already hold the caller's text.
  bool Any = M.importedFrom || M.smbiosStructures;
  if (M.importedFrom) {
    const ImportSources &S = *M.importedFrom;
    Out += "Imported from the dump " + S.dump +
           ": every default is the value the dump showed (a dump does not show defaults)\n";
    if (!S.efivars.empty()) Out += "UEFI variables: the server's, from the copy " + S.efivars + "\n";
  }
  ShowSmbios(M, Out);
  if (Any) Out += "\n";
}

} // namespace kelsim
