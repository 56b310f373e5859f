// SPDX-License-Identifier: MIT
// kelsim help, COMMAND --help and --version, made from the command table.
#include <stdio.h>

#include "commands.h"
#include "machine_lock.h"
#include "profiles/profiles.h"

namespace kelsim {

namespace {

constexpr size_t kWidth = 79;

// Text filled into lines of at most kWidth columns, each indented by Indent.
std::string Fill(const std::string &Text, size_t Indent) {
  std::string Out, Line;
  for (size_t Start = 0; Start < Text.size();) {
    size_t End = Text.find(' ', Start);
    if (End == std::string::npos) End = Text.size();
    std::string Word = Text.substr(Start, End - Start);
    Start = End + 1;
    if (!Line.empty() && Indent + Line.size() + 1 + Word.size() > kWidth) {
      Out += std::string(Indent, ' ') + Line + "\n";
      Line.clear();
    }
    Line += (Line.empty() ? "" : " ") + Word;
  }
  return Line.empty() ? Out : Out + std::string(Indent, ' ') + Line + "\n";
}

std::string Summary(const Command &C) {
  std::string Text = C.summary;
  static const std::string kProfiles = "{profiles}";
  size_t At = Text.find(kProfiles);
  if (At != std::string::npos) Text.replace(At, kProfiles.size(), DescribeBuiltinProfiles());
  return Text;
}

// "run, exec, show and boot"
std::string DefaultMachineCommands() {
  std::vector<std::string> Names;
  for (const Command &C : Commands())
    if (C.defaultMachine) Names.push_back(C.names[0]);
  std::string List;
  for (size_t K = 0; K < Names.size(); K++) List += (K == 0 ? "" : K + 1 < Names.size() ? ", " : " and ") + Names[K];
  return List;
}

std::string DefaultMachineText(const std::string &Opening) {
  return Fill(Opening + " the default machine, created from the " + kDefaultProfile + " profile on first use:", 0) +
         "  " + DefaultMachinePath() + "\n";
}

int Print(const std::string &Text) {
  fwrite(Text.data(), 1, Text.size(), stdout);
  return 0;
}

} // namespace

int CmdHelp(const Command &, int, char **) {
  std::string Text = "kelsim: an emulated machine for KelCfg\n\nusage:\n";
  for (const Command &C : Commands()) Text += std::string("  ") + C.usage + "\n" + Fill(Summary(C), 6);
  Text += "\n" + DefaultMachineText("Without --machine, " + DefaultMachineCommands() + " use") + "\n";
  Text += "Errors of kelsim itself print one line on standard error (import one for each dump line it\n"
          "cannot read) and exit with " +
          std::to_string(kKelsimError) + ".\n";
  return Print(Text);
}

int CommandHelp(const Command &C) {
  std::string Text = std::string("usage: ") + C.usage + "\n\n" + Fill(Summary(C), 0);
  if (C.defaultMachine) Text += "\n" + DefaultMachineText("Without --machine it uses");
  return Print(Text);
}

int CmdVersion(const Command &, int, char **) {
  // kelsim is released with the KelCfg it emulates a machine for.
  return Print("kelsim " KELCFG_VERSION " (emulates the firmware for KelCfg " KELCFG_VERSION ")\n");
}

} // namespace kelsim
