// SPDX-License-Identifier: MIT
// kelsim diff: what differs between two machine files, in the change list
// of kelsim try.
#include "commands.h"
#include "machine_diff.h"
#include "emulator/machine_compare.h"
#include "emulator/machine_file.h"
#include "operands.h"

namespace kelsim {

int CmdDiff(const Command &Self, int argc, char **argv) {
  bool Json = false;
  std::vector<std::string> Files;
  if (int Status = ReadTwoFiles(Self, argc, argv, "json", Json, "it compares two MACHINE files", Files);
      Status != kGoOn)
    return Status;

  Machine A, B;
  std::string Error;
  if (!LoadMachineFile(Files[0], A, Error) || !LoadMachineFile(Files[1], B, Error)) return KelsimError(Error);
  std::vector<Change> Changes = MachineChanges(A, B);
  // The change list shows what a run can change; machines made differently
  // (firmware, catalogue areas, platform, faults) differ all the same.
  std::string Made = Changes.empty() ? FirstDifference(A, B) : "";
  int Differ = Changes.empty() && Made.empty() ? 0 : 1;
  if (!Json) {
    std::string Text = ChangesText(Changes, "What changes from " + Files[0] + " to " + Files[1]);
    if (!Made.empty()) Text += "The machines are made differently: " + Made + "\n";
    return PrintOutput(Self, Text, Differ);
  }
  nlohmann::ordered_json Report = {{"changes", ChangesJson(Changes)}};
  if (!Made.empty()) Report["madeDifferently"] = Made;
  return PrintOutput(Self, JsonLine(Report), Differ);
}

} // namespace kelsim
