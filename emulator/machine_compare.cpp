// SPDX-License-Identifier: MIT
#include "machine_compare.h"

#include <stdio.h>

#include <vector>

#include "machine_codec.h"

namespace kelsim {

namespace {

std::string Hex(uint64_t V) {
  char Text[24];
  snprintf(Text, sizeof Text, "0x%llX", (unsigned long long)V);
  return Text;
}

std::string Numbers(const std::vector<uint64_t> &Values) {
  std::string Out;
  for (uint64_t V : Values) Out += (Out.empty() ? "" : " ") + Hex(V);
  return Out;
}

std::string Optional(const std::optional<uint64_t> &V) { return V ? Hex(*V) : "-"; }

void AddState(const Machine &M, MachineFacts &F) {
  for (size_t K = 0; K < M.items.size(); K++)
    F["item " + std::to_string(K) + " " + M.items[K].name] = Numbers(M.items[K].value);
  for (const Variable &V : M.variables)
    F["var " + GuidName(V.guid) + " " + V.name] = Hex(V.attributes) + " " + BytesToHex(V.data);
  F["password admin"] = M.passwords.admin.set ? "set" : "none";
  F["password poweron"] = M.passwords.poweron.set ? "set" : "none";
  F["flash"] = M.flash.locked ? "locked" : "unlocked";
}

void AddMaking(const Machine &M, MachineFacts &F) {
  const Firmware &W = M.firmware;
  F["firmware"] = std::string(W.toolTable ? "table" : "no table") + " " + Hex(W.tableVersion) + " " +
                  Hex(W.vendorType) + " " + Hex(W.flashVersion) + " " + Hex(W.dmiVersion) + " " +
                  Hex(W.kelCfgVersion) + " " + Hex(W.swSmiPort) + " " + Hex(W.mailboxAddress) + " " +
                  Hex(W.mailboxSize) + " " + std::to_string((int)W.smbiosEntry);
  F["firmware systab"] = W.systabText ? "\"" + *W.systabText + "\"" : "-";
  F["smbios structures"] = M.smbiosStructures ? BytesToHex(*M.smbiosStructures) : "built";
  for (size_t K = 0; K < M.items.size(); K++) {
    const Item &I = M.items[K];
    std::string Texts = "\"" + I.text + "\"";
    for (const std::string &S : I.optionStrings) Texts += " \"" + S + "\"";
    F["item " + std::to_string(K) + " " + I.name + " definition"] =
        Hex(I.opcode) + " " + Hex(I.dataType) + " [" + Numbers(I.values) + "] " + Texts;
  }
  const std::pair<const char *, const AreaOverride *> Areas[] = {{"names", &M.areas.names},
                                                                 {"options", &M.areas.options},
                                                                 {"texts", &M.areas.texts},
                                                                 {"optionStrings", &M.areas.optionStrings}};
  for (const auto &A : Areas)
    F[std::string("area ") + A.first] = !A.second->present   ? "built"
                                        : A.second->failSize ? "fails"
                                                             : BytesToHex(A.second->bytes);
  for (const Variable &V : M.variables)
    F["var " + GuidName(V.guid) + " " + V.name + " read-only"] = V.readOnly ? "yes" : "no";
  F["password admin hash"] = M.passwords.admin.hash;
  F["password poweron hash"] = M.passwords.poweron.hash;
  F["flash query"] = M.flash.querySupported ? "supported" : "unsupported";
  const Platform &P = M.platform;
  F["platform"] = Hex(P.failDevMemOpen) + " " + Hex(P.failMmap) + " " + (P.failIoperm ? "ioperm fails" : "-") + " " +
                  Optional(P.lockWaitSeconds ? std::optional<uint64_t>(*P.lockWaitSeconds) : std::nullopt);
  for (size_t K = 0; K < M.faults.size(); K++) {
    const Fault &E = M.faults[K];
    F["fault " + std::to_string(K)] = Hex(E.sub) + " " + Hex(E.nth) + " " + Hex(E.count) + " " + Optional(E.rc) + " " +
                                      Optional(E.answerSize) + " " + Optional(E.answerAreaSize) + " " +
                                      Optional(E.answerVariableLen);
  }
}

} // namespace

std::string FactOf(const MachineFacts &F, const std::string &Key) {
  auto At = F.find(Key);
  return At == F.end() ? std::string("(absent)") : At->second;
}

MachineFacts FactsOf(const Machine &M, Facts Which) {
  MachineFacts F;
  AddState(M, F);
  if (Which == Facts::Everything) AddMaking(M, F);
  return F;
}

std::string FactsDifference(const MachineFacts &Before, const MachineFacts &After) {
  MachineFacts Keys = Before;
  Keys.insert(After.begin(), After.end());
  std::string Out;
  for (const auto &Entry : Keys) {
    std::string Was = FactOf(Before, Entry.first), Now = FactOf(After, Entry.first);
    if (Was != Now) Out += Entry.first + ": " + Was + " -> " + Now + "\n";
  }
  return Out;
}

std::string FirstDifference(const Machine &A, const Machine &B, Facts Which) {
  MachineFacts OfA = FactsOf(A, Which), OfB = FactsOf(B, Which);
  MachineFacts Keys = OfA;
  Keys.insert(OfB.begin(), OfB.end());
  for (const auto &Entry : Keys)
    if (FactOf(OfA, Entry.first) != FactOf(OfB, Entry.first)) return Entry.first;
  return "";
}

} // namespace kelsim
