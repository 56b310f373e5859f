// SPDX-License-Identifier: MIT
#include "show.h"

#include <stdio.h>

#include <set>

#include <nlohmann/json.hpp>

#include "bounded_file.h"
#include "desired_file.h"
#include "kelcfg_run.h"
#include "lines/numbers.h"
#include "show_state.h"

namespace kelapply {

using json = nlohmann::ordered_json;
using kellines::BootOptionText;
using kellines::HexText;

namespace {

// What FILE asks to see: its item names (with their lines, for the names
// the firmware lacks) and which of the special names it gives.
struct Wanted {
  // Stays true when no FILE is given: Names then says yes to each kind, and KeepWanted drops
  // nothing.
  bool all = true;
  // ShowState's Unknown points into this vector, so it must stay unchanged until the output is
  // printed.
  std::vector<Setting> settings;
  bool Names(Kind K) const {
    if (all) return true;
    for (const Setting &S : settings)
      if (S.kind == K) return true;
    return false;
  }
};

// A missing text becomes null, which keeps it apart from an empty one.
json Text(const std::optional<std::string> &T) { return T ? json(*T) : json(); }

json SettingJson(const ShownSetting &S) {
  json J = {{"name", S.name}, {"kind", S.kind}};
  // An ordered list gives an array even with one element or none; other kinds give a single
  // number, 0 when there is no value.
  if (std::string(S.kind) == "orderedlist")
    J["value"] = S.value;
  else
    J["value"] = S.value.empty() ? 0 : S.value[0];
  if (S.hasOptions) {
    // Creating the array first keeps the key in place when the list of options is empty.
    J["options"] = json::array();
    for (const ShownOption &O : S.options) J["options"].push_back({{"value", O.value}, {"text", Text(O.text)}});
  }
  if (S.hasRange) {
    J["min"] = S.min;
    J["max"] = S.max;
  }
  J["text"] = Text(S.text);
  return J;
}

json GroupsJson(const std::optional<std::vector<std::string>> &G) { return G ? json(*G) : json(); }

// A special name that FILE does not give has no key at all; one that is wanted but has no state
// gets null. A script can thus tell "not asked" from "not there".
json StateJson(const ShownState &S, const Wanted &W, const std::vector<const Setting *> &Unknown) {
  json Out = {{"settings", json::array()}, {"unknown", json::array()}};
  for (const ShownSetting &Setting : S.settings) Out["settings"].push_back(SettingJson(Setting));
  for (const Setting *U : Unknown) Out["unknown"].push_back({{"name", U->name}, {"line", U->line}});
  if (W.Names(Kind::BootOrder)) {
    // Stays null without a boot order, unlike an order with no entries, which prints an object
    // with an empty array.
    json Order;
    if (S.bootOrder) {
      Order = {{"entries", json::array()}, {"kept_known", S.bootOrder->keptKnown}};
      for (const BootEntry &E : S.bootOrder->entries) {
        json Entry = {{"number", BootOptionText(E.number)}, {"description", Text(E.description)}, {"kept", E.kept}};
        if (E.missing) Entry["missing"] = true;
        Order["entries"].push_back(Entry);
      }
    }
    Out["boot_order"] = Order;
  }
  if (W.Names(Kind::UefiGroupOrder)) Out["uefi_boot_group_order"] = GroupsJson(S.uefiGroups);
  if (W.Names(Kind::LegacyGroupOrder)) Out["legacy_boot_group_order"] = GroupsJson(S.legacyGroups);
  if (W.Names(Kind::PlatformLang)) {
    json Language;
    if (S.language)
      Language = {{"value", Text(S.language->value)},
                  {"offered", S.language->offered ? json(*S.language->offered) : json()}};
    Out["platform_lang"] = Language;
  }
  // Fail prints an object with a text under this key, so a script can test the one key for both
  // outcomes.
  Out["error"] = nullptr;
  return Out;
}

void PrintJson(const json &Out) {
  // Firmware texts need not be UTF-8; the object must stay valid JSON.
  printf("%s\n", Out.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
}

// Keeps the settings FILE names, in catalogue order; the others of FILE's
// item names go to Unknown.
void KeepWanted(const Wanted &W, ShownState &S, std::vector<const Setting *> &Unknown) {
  if (W.all) return;
  std::set<std::string> Names, Found;
  // Special names are left out here and below, so they never count as unknown; their own keys or
  // sections answer for them.
  for (const Setting &Setting : W.settings)
    if (Setting.kind == Kind::Item) Names.insert(Setting.name);
  std::vector<ShownSetting> Kept;
  for (ShownSetting &Setting : S.settings) {
    if (!Names.count(Setting.name)) continue;
    // The name has to be noted before the move, which may leave the setting without it.
    Found.insert(Setting.name);
    Kept.push_back(std::move(Setting));
  }
  S.settings = std::move(Kept);
  // This walks FILE's settings rather than the set, so unknown names come out in the order of its
  // lines.
  for (const Setting &Setting : W.settings)
    if (Setting.kind == Kind::Item && !Found.count(Setting.name)) Unknown.push_back(&Setting);
}

// The line KelCfg ends a failed run with; false when it is not there.
bool StripFailureLine(std::string &Output) {
  static const std::string kFailure = "\nKelCfg process Failed!\n";
  if (Output.size() < kFailure.size() ||
      Output.compare(Output.size() - kFailure.size(), kFailure.size(), kFailure) != 0)
    return false;
  // The newline that starts the failure line is cut with it. When the line is not there, Output
  // stays as it was.
  Output.resize(Output.size() - kFailure.size());
  return true;
}

// The status is returned as well as the message printed, so callers can end with it directly.
int Fail(bool Json, const std::vector<std::string> &Lines, const std::string &KelCfgOutput = "") {
  if (Json) {
    std::string Text;
    for (const std::string &Line : Lines) Text += (Text.empty() ? "" : "\n") + Line;
    std::string Output = KelCfgOutput;
    while (!Output.empty() && (Output.back() == '\n' || Output.back() == ' ')) Output.pop_back();
    if (!Output.empty()) Text += "\n" + Output;
    PrintJson({{"error", Text}});
    return 1;
  }
  for (const std::string &Line : Lines) fprintf(stderr, "kelcfg-apply: %s\n", Line.c_str());
  if (!KelCfgOutput.empty()) fprintf(stderr, "%s%s", KelCfgOutput.c_str(), KelCfgOutput.back() == '\n' ? "" : "\n");
  return 1;
}

} // namespace

// FILE is read and parsed before KelCfg runs, so a faulty file costs no dump. Names that are not
// found are reported but leave the status at 0.
int ShowState(const std::string &KelCfg, unsigned Timeout, const std::string &Path, bool Json) {
  Wanted W;
  std::string Error;
  if (!Path.empty()) {
    std::string Text;
    std::vector<std::string> Errors;
    if (!ReadBoundedFile(Path, Text, Error)) return Fail(Json, {Error});
    if (!ParseDesiredFile(Path, Text, W.settings, Errors)) return Fail(Json, Errors);
    W.all = false;
  }
  KelCfgRun Run;
  // A true result does not yet mean that KelCfg succeeded; its status is judged below.
  if (!RunKelCfg(KelCfg, Timeout, {"-dump"}, {"-dump"}, Run, Error)) return Fail(Json, {Error}, Run.output);
  // A boot option that cannot be read fails the dump, after all of it was
  // printed but the boot order: the rest is shown, and the boot order as
  // none.
  std::string Failed = "KelCfg -dump failed with status " + std::to_string(Run.status) + ":";
  // Trimming works on a copy, so that the failure messages can still show KelCfg's full output.
  std::string Output = Run.output;
  if (Run.status != 0 && !StripFailureLine(Output)) return Fail(Json, {Failed}, Run.output);
  ShownState S;
  // After a failed run, a dump that cannot be parsed is reported as KelCfg's failure, with its
  // output, rather than as a parse error.
  if (!ReadDumpState(Output, S, Error))
    return Fail(Json, {Run.status != 0 ? Failed : Error}, Run.status != 0 ? Run.output : "");
  // An unreadable boot option is the one failure that is let through, and it is known only once
  // the dump has been parsed.
  if (Run.status != 0 && !S.bootOptionFailed) return Fail(Json, {Failed}, Run.output);
  // In JSON the boot order's null takes the place of this message.
  if (S.bootOptionFailed && !Json)
    fprintf(stderr, "kelcfg-apply: KelCfg could not read a boot option that BootOrder names, so it shows no boot "
                    "order\n");
  // This adds to the boot order in place, so it has to come before either form is printed. If the
  // entries cannot be read, keptKnown stays false and the order is shown as KelCfg gave it.
  if (S.bootOrder) AddKeptEntries(kEfivarsPath, *S.bootOrder);
  std::vector<const Setting *> Unknown;
  KeepWanted(W, S, Unknown);
  if (Json) {
    PrintJson(StateJson(S, W, Unknown));
    return 0;
  }
  for (const Setting *U : Unknown)
    fprintf(stderr, "kelcfg-apply: %s:%u: %s: not found\n", Path.c_str(), U->line, U->name.c_str());
  PrintStateText(S, {W.Names(Kind::BootOrder), W.Names(Kind::UefiGroupOrder), W.Names(Kind::LegacyGroupOrder),
                     W.Names(Kind::PlatformLang)});
  fflush(stdout);
  return 0;
}

} // namespace kelapply
