// kelsim diff: what differs between two machine files, in the change list
// of kelsim try.
#include "commands.h"
#include "machine_diff.h"
#include "machine_file.h"
#include "operands.h"

namespace kelsim {

int CmdDiff(const Command &Self, int argc, char **argv) {
  enum { kJson = 1000 };
  bool Json = false;
  std::vector<std::string> Files;
  int Status = ReadOperands(
      Self, argc, argv, {{"json", false, kJson}},
      [&](int, const char *) {
        Json = true;
        return kGoOn;
      },
      [&](const char *Operand) {
        if (Files.size() == 2) return KelsimError(Misuse(Self, std::string("one operand too many ('") + Operand + "')"));
        Files.push_back(Operand);
        return kGoOn;
      });
  if (Status != kGoOn) return Status;
  if (Files.size() < 2) return KelsimError(Misuse(Self, "it compares two MACHINE files"));

  Machine A, B;
  std::string Error;
  if (!LoadMachineFile(Files[0], A, Error) || !LoadMachineFile(Files[1], B, Error)) return KelsimError(Error);
  std::vector<Change> Changes = MachineChanges(A, B);
  int Differ = Changes.empty() ? 0 : 1;
  if (!Json) return PrintOutput(Self, ChangesText(Changes, "What changes from " + Files[0] + " to " + Files[1]), Differ);
  nlohmann::ordered_json Report = {{"changes", ChangesJson(Changes)}};
  return PrintOutput(Self, JsonLine(Report), Differ);
}

} // namespace kelsim
