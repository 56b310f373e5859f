// SPDX-License-Identifier: MIT
// kelsim boot: the machine starts again, and its firmware puts back the
// variables it owns that a run deleted (the reset of all defaults deletes the
// boot order, the boot options it names and both group orders).
//
// A firmware rebuilds its boot options by finding the boot devices. The
// machine file does not describe devices apart from the boot options
// themselves, so the devices come from a profile given with --profile: its
// boot options that the machine lacks are the ones the firmware finds again.
// Everything else follows rules that need no profile:
// - no BootOrder: every boot option of the store, by ascending number;
// - no group order: the firmware's standard order of the six groups;
// - no PlatformLang, or one that PlatformLangCodes does not offer: the first
//   offered code.
// Variables that exist are left as they are.
#include <stdlib.h>

#include <algorithm>

#include "KelSmiFlashInfo.h"
#include "command_line.h"
#include "commands.h"
#include "machine_lock.h"
#include "profiles.h"

namespace kelsim {

namespace {

enum { kMachine = 1000, kProfile };

struct BootOptions {
  std::string machine;
  std::string profile;
};

int ReadBootOptions(const Command &C, int argc, char **argv, BootOptions &O) {
  ArgumentReader Args(argc, argv, {{"machine", true, kMachine}, {"profile", true, kProfile}});
  for (ArgumentReader::Kind K; (K = Args.Next()) != ArgumentReader::End;) {
    if (K == ArgumentReader::Help) return CommandHelp(C);
    if (K != ArgumentReader::Option)
      return RefuseArgument(C, Args.text());
    if (Args.id() == kMachine) O.machine = Args.value();
    if (Args.id() == kProfile) O.profile = Args.value();
  }
  return kGoOn;
}

void AddVariable(Machine &M, const std::string &Name, const EFI_GUID &Guid, std::vector<uint8_t> Data) {
  Variable V;
  V.name = Name;
  V.guid = Guid;
  V.attributes = kStandardAttributes;
  V.data = std::move(Data);
  M.variables.push_back(std::move(V));
}

unsigned OptionNumber(const Variable &V) { return (unsigned)strtoul(V.name.c_str() + 4, nullptr, 16); }

// A found option joins the store before the first option of a higher
// number, so that a store kept in number order stays so.
void InsertBootOption(Machine &M, const Variable &Option) {
  auto Place = M.variables.end();
  for (auto It = M.variables.begin(); It != M.variables.end(); ++It) {
    if (!IsBootOption(*It)) continue;
    if (OptionNumber(*It) > OptionNumber(Option)) {
      Place = It;
      break;
    }
    Place = It + 1;
  }
  M.variables.insert(Place, Option);
}

void FindBootOptions(Machine &M, const Machine &Devices) {
  for (const Variable &V : Devices.variables)
    if (IsBootOption(V) && !FindVariable(M, V.name, V.guid)) InsertBootOption(M, V);
}

void RebuildBootOrder(Machine &M) {
  if (FindVariable(M, "BootOrder", kEfiGlobalVariableGuid)) return;
  std::vector<unsigned> Numbers;
  for (const Variable &V : M.variables)
    if (IsBootOption(V)) Numbers.push_back(OptionNumber(V));
  if (Numbers.empty()) return;
  std::sort(Numbers.begin(), Numbers.end());
  std::vector<uint8_t> Data;
  for (unsigned N : Numbers) {
    Data.push_back((uint8_t)N);
    Data.push_back((uint8_t)(N >> 8));
  }
  AddVariable(M, "BootOrder", kEfiGlobalVariableGuid, Data);
}

void RebuildGroupOrder(Machine &M, const char *Name, uint8_t First) {
  if (FindVariable(M, Name, kKelVariableGuid)) return;
  AddVariable(M, Name, kKelVariableGuid, StandardGroupOrder(First));
}

void RebuildLanguage(Machine &M) {
  const Variable *Codes = FindVariable(M, "PlatformLangCodes", kEfiGlobalVariableGuid);
  if (!Codes) return;
  std::string List = StoredText(Codes->data);
  Variable *Lang = FindVariable(M, "PlatformLang", kEfiGlobalVariableGuid);
  if (Lang && LanguageListOffers(List, StoredText(Lang->data))) return;
  std::string First = List.substr(0, List.find(';'));
  std::vector<uint8_t> Data(First.begin(), First.end());
  Data.push_back(0);
  if (Lang) {
    Lang->data = Data;
  } else {
    AddVariable(M, "PlatformLang", kEfiGlobalVariableGuid, Data);
  }
}

} // namespace

int CmdBoot(const Command &Self, int argc, char **argv) {
  BootOptions O;
  if (int Status = ReadBootOptions(Self, argc, argv, O); Status != kGoOn) return Status;
  Machine Devices;
  std::string Error;
  if (!O.profile.empty() && !LoadProfile(O.profile, Devices, Error)) return KelsimError(Error);
  MachineLock Lock;
  if (!Lock.Open(O.machine, Error)) return KelsimError(Error);
  Machine &M = Lock.machine();
  if (!O.profile.empty()) FindBootOptions(M, Devices);
  RebuildBootOrder(M);
  RebuildGroupOrder(M, "UefiBootGroupOrder", BM_MENU_TYPE_UEFI_MIN);
  RebuildGroupOrder(M, "LegacyBootGroupOrder", BM_MENU_TYPE_LEGACY_MIN);
  RebuildLanguage(M);
  if (!Lock.Save(Error)) return KelsimError(Error);
  return 0;
}

} // namespace kelsim
