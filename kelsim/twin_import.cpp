// SPDX-License-Identifier: MIT
// Where the dump shows a variable the copy holds too, the copy's bytes are
// the server's; the dump's lines are checked against them by printing the
// twin's own dump, so that the comparison is the tool's, line for line.
#include "twin_import.h"

#include <fcntl.h>
#include <unistd.h>

#include "dump_import.h"
#include "KelSmiFlashInfo.h"
#include "emulator/machine_codec.h"
#include "emulator/machine_file.h"
#include "emulator/memory_layout.h"
#include "emulator/smbios_structures.h"
#include "import_smbios.h"
#include "lines/pieces.h"
#include "output_tee.h"
#include "run_kelcfg.h"
#include "twin_check.h"

namespace kelsim {

namespace {

// Enough to see what is wrong; a file that is no dump at all would fill
// the screen.
constexpr size_t kProblemsShown = 20;

std::string NotWritten(const TwinSources &S) { return "; " + S.machinePath + " was not written"; }

void TellLineProblems(const TwinSources &S, const std::vector<DumpProblem> &Problems,
                      std::vector<std::string> &Lines) {
  for (size_t K = 0; K < Problems.size() && K < kProblemsShown; K++)
    Lines.push_back(S.dumpName + ":" + std::to_string(Problems[K].line) + ": " + Problems[K].problem);
  if (Problems.size() > kProblemsShown)
    Lines.push_back(S.dumpName + ": and " + std::to_string(Problems.size() - kProblemsShown) +
                    " more lines like these");
  std::string Count = Problems.size() == 1 ? "1 line" : std::to_string(Problems.size()) + " lines";
  Lines.push_back("import: " + Count + " of " + S.dumpName + " cannot be read as KelCfg -dump output" + NotWritten(S));
}

// The width a dump's item gets is the least its value, options and the top
// of its range need: only the bottom of a range can lie above it, refused
// as the machine file's reader refuses it.
bool CheckItemWidth(const Item &I, size_t Index, const std::string &Origin, std::string &Error) {
  uint64_t Max = WidthMask(I.dataType);
  if (I.opcode != OPTION_OPCODE_NUMERIC || I.values.size() < 2 || I.values[1] <= Max) return true;
  Error = Origin + ": items[" + std::to_string(Index) + "].min: " + HexNumber(I.values[1]) +
          " is above the largest allowed value " + HexNumber(Max);
  return false;
}

// A dump's size tells about how many items it shows: most lines of an
// item take 100 bytes or more, so room for one in every 64 bytes seldom
// has to grow (which would hold the old and the new array at once); room
// that is never used is never resident. A pipe's size is not known.
size_t ItemsAbout(const DumpText &Dump) { return Dump.sizeHint() / 64; }

// Each item is made as soon as its lines are read: of a large catalogue
// only the typed items are ever held. Their problem, the first, comes
// before the rest of the twin's, as in a machine file.
bool FromDump(const TwinSources &S, Machine &M, std::vector<std::string> &Lines) {
  const std::string Origin = "the twin of " + S.dumpName;
  nlohmann::json Doc;
  std::vector<DumpProblem> Problems;
  std::string Error;
  M.items.reserve(ItemsAbout(*S.dump));
  auto EachItem = [&](Item &&I) {
    if (!Error.empty() || !CheckItemWidth(I, M.items.size(), Origin, Error)) return;
    M.items.push_back(std::move(I));
  };
  bool Read = ImportDump(*S.dump, S.dumpName, Doc, Problems, EachItem);
  if (!S.dump->error().empty()) {
    Lines.push_back(S.dump->error());
    return false;
  }
  if (!Read) {
    TellLineProblems(S, Problems, Lines);
    return false;
  }
  std::vector<Item> Items = std::move(M.items);
  if (!Error.empty() || !ParseOwnedMachine(Doc, Origin, M, Error)) {
    Lines.push_back(Error);
    return false;
  }
  M.items = std::move(Items);
  if (!CheckTwin(M, Error)) {
    Lines.push_back(S.dumpName + ": KelCfg cannot have printed this dump: " + Error + NotWritten(S));
    return false;
  }
  return true;
}

// The server's tool table, with its mailbox where the emulated memory has
// room for it.
bool FromSmbios(const TwinSources &S, Machine &M, std::vector<std::string> &Lines) {
  std::vector<uint8_t> Table;
  std::string Problem, Where;
  if (!ReadSmbiosDump(S.smbios, Table, Problem)) {
    Lines.push_back(S.smbiosName + ": " + Problem + NotWritten(S));
    return false;
  }
  StructureWalk Walk;
  WalkSmbiosStructures(Table, Walk, Problem);
  ReadToolTable(Table, Walk.toolTableAt, M.firmware);
  MemoryPlan Plan;
  if (!PlanMemory(M.firmware, Plan, Where, Problem)) M.firmware.mailboxAddress = Firmware().mailboxAddress;
  if (!PlanMemory(M.firmware, Plan, Where, Problem)) {
    Lines.push_back(S.smbiosName + ": the tool table's " + Problem + NotWritten(S));
    return false;
  }
  M.smbiosStructures = std::move(Table);
  return true;
}

struct Line {
  size_t number;
  std::string_view text;
};

// The lines of Text from its first that starts the variable lines; Number
// is the first line's.
std::vector<Line> VariableLines(std::string_view Text, size_t Number = 1) {
  std::vector<Line> Out;
  bool In = false;
  for (std::string_view L : kellines::Pieces(Text, '\n')) {
    if (!L.empty() && L.back() == '\r') L.remove_suffix(1);
    In = In || StartsVariableLines(L);
    if (In) Out.push_back({Number, L});
    Number++;
  }
  return Out;
}

// What KelCfg -dump prints on the twin, as a fresh run of the tool would.
bool TwinDump(Machine M, std::string &Out, std::string &Error) {
  int Null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (Null < 0) {
    Error = "cannot open /dev/null";
    return false;
  }
  static char kDump[] = "-dump";
  {
    OutputTee Tee(Null);
    Session S;
    if (S.Start(M, "", Error)) {
      RunKelCfg(S, {kDump}, 0);
      S.Finish();
    }
    Out = Tee.Stop();
  }
  close(Null);
  return Error.empty();
}

bool FromEfivars(const TwinSources &S, Machine &M, std::vector<std::string> &Lines) {
  std::vector<Variable> Variables;
  CopyProblem Problem;
  if (!EfivarsToVariables(S.efivars, Variables, Problem) ||
      (Variables.empty() && (Problem = {"", "holds no variable, which no copy of efivarfs does"}, true))) {
    Lines.push_back(S.efivarsName + ": " + (Problem.entry.empty() ? "" : Problem.entry + ": ") + Problem.problem +
                    NotWritten(S));
    return false;
  }
  M.variables = std::move(Variables);
  std::string Twin, Error;
  if (!TwinDump(M, Twin, Error)) {
    Lines.push_back(Error);
    return false;
  }
  std::vector<Line> Shown = VariableLines(S.dump->kept(), S.dump->keptLine()), Held = VariableLines(Twin);
  size_t Differ = 0;
  for (size_t K = 0; K < Shown.size() || K < Held.size(); K++) {
    std::string_view A = K < Shown.size() ? Shown[K].text : "", B = K < Held.size() ? Held[K].text : "";
    if (K < Shown.size() && K < Held.size() && A == B) continue;
    if (++Differ > kProblemsShown) continue;
    size_t Number = K < Shown.size() ? Shown[K].number : (Shown.empty() ? 0 : Shown.back().number) + 1;
    Lines.push_back(S.dumpName + ":" + std::to_string(Number) + ": the dump shows " +
                    (K < Shown.size() ? "'" + std::string(A) + "'" : "nothing more") + ", the variables of " +
                    S.efivarsName + " give " + (K < Held.size() ? "'" + std::string(B) + "'" : "nothing more"));
  }
  if (Differ == 0) return true;
  std::string Count = Differ == 1 ? "1 line" : std::to_string(Differ) + " lines";
  if (S.force) {
    Lines.push_back("import: the dump and " + S.efivarsName + " disagree on " + Count +
                    "; the twin has the copy's variables (--force)");
    return true;
  }
  Lines.push_back("import: the dump and " + S.efivarsName + " disagree on " + Count +
                  "; add --force to keep the copy's variables" + NotWritten(S));
  return false;
}

} // namespace

bool MakeTwin(const TwinSources &S, Machine &Twin, std::vector<std::string> &Lines) {
  Machine M;
  if (!FromDump(S, M, Lines)) return false;
  if (!S.smbiosName.empty() && !FromSmbios(S, M, Lines)) return false;
  if (!S.efivarsName.empty() && !FromEfivars(S, M, Lines)) return false;
  M.importedFrom = ImportSources{S.dumpName, S.efivarsName, S.smbiosName};
  Twin = std::move(M);
  return true;
}

} // namespace kelsim
