// SPDX-License-Identifier: MIT
// Every firmware request of every command form is answered wrongly in turn:
// with an error ReturnCode, and with sizes out of bounds in the answer
// fields the tool reads (the area size of a size query, the Size of a
// get-many answer, the VariableLen of a variable read: 0, 1, one more than
// the request allowed for, and 0xFFFFFFFF).
//
// Each run: no sanitizer report (one would end the test), every buffer
// released, no confirmation of a write the firmware refused, a -rf output
// file of whole lines only, and a nonzero status whenever what the user
// sees or the machine holds is not what a run without the fault gives, that
// is whenever a requested read or change did not happen. Allowed to differ
// with status 0, as specified: texts of an area whose size query fails (a
// firmware without item texts or option strings), a language line without
// the list that could not be read, and a -wf line that this firmware cannot
// take.
#include <string.h>

#include <algorithm>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "KelSmiFlashInfo.h"
#include "sweep_harness.h"

using namespace kelcfg_test;

namespace {

const uint64_t kDeviceError = 0x8000000000000007ULL;

struct Fault {
  uint32_t sub;
  uint32_t nth;
  std::string what; // "rc" or the answer field
  uint64_t value;
};

std::string Describe(const Fault &F) {
  char Text[96];
  snprintf(Text, sizeof Text, "request %u of sub-function %u answered with %s 0x%llX", F.nth, F.sub, F.what.c_str(),
           (unsigned long long)F.value);
  return Text;
}

kelsim::Fault ToFault(const Fault &F) {
  kelsim::Fault Out;
  Out.sub = F.sub;
  Out.nth = F.nth;
  if (F.what == "rc") Out.rc = F.value;
  if (F.what == "areaSize") Out.answerAreaSize = (uint32_t)F.value;
  if (F.what == "size") Out.answerSize = (uint32_t)F.value;
  if (F.what == "variableLen") Out.answerVariableLen = F.value;
  return Out;
}

// Each request of the clean run answered with an error, then the bounds of
// the fields the tool reads from answers.
std::vector<Fault> FaultsOf(const std::vector<nlohmann::json> &Trace, const std::map<uint32_t, uint64_t> &Areas) {
  std::vector<Fault> Faults;
  std::map<uint32_t, uint32_t> Seen;
  for (const nlohmann::json &E : Trace) {
    uint32_t Sub = E["sub"];
    uint32_t Nth = ++Seen[Sub];
    Faults.push_back({Sub, Nth, "rc", kDeviceError});
    const char *Field = nullptr;
    uint64_t Capacity = 0;
    if (Sub == SUBFUNCTION_GET_AREA_SIZE) {
      Field = "areaSize";
      Capacity = Areas.at(E["type"]);
    } else if (Sub == SUBFUNCTION_GET_VALUES) {
      Field = "size";
      Capacity = E["size"];
    } else if (Sub == SUBFUNCTION_GET_VARIABLE) {
      Field = "variableLen";
      Capacity = E["len"].is_number() ? E["len"].get<uint64_t>() : 0;
    }
    if (Field == nullptr) continue;
    std::vector<uint64_t> Values = {0, 1, Capacity + 1, 0xFFFFFFFF};
    for (size_t K = 0; K < Values.size(); K++)
      if (std::find(Values.begin(), Values.begin() + K, Values[K]) == Values.begin() + K)
        Faults.push_back({Sub, Nth, Field, Values[K]});
  }
  return Faults;
}

bool StartsWith(const std::string &Line, const char *Prefix) { return Line.rfind(Prefix, 0) == 0; }

// The lines by which a run confirms a write of sub-function Sub.
std::string Confirmations(const std::string &Out, uint32_t Sub) {
  std::stringstream In(Out);
  std::string Line, Found;
  while (std::getline(In, Line)) {
    bool Special = StartsWith(Line, "Set BootOrder :") || StartsWith(Line, "Set UefiBootGroupOrder :") ||
                   StartsWith(Line, "Set LegacyBootGroupOrder :") || StartsWith(Line, "Set PlatformLang = ");
    bool Confirms = (Sub == SUBFUNCTION_SET_VALUES && Line == "Set value Success") ||
                    (Sub == SUBFUNCTION_SET_VARIABLE && Special) ||
                    (Sub == SUBFUNCTION_SET_VALUE && StartsWith(Line, "Set ") && !Special &&
                     Line.find(" failed") == std::string::npos) ||
                    (Sub == SUBFUNCTION_FLASH_LOCK && Line == "Flash Locked") ||
                    (Sub == SUBFUNCTION_FLASH_UNLOCK && Line == "Flash UnLocked");
    if (Confirms) Found += Line + "\n";
  }
  return Found;
}

// Lines of the output file that a run without the fault does not write.
std::string PartialLines(const std::string &File, const std::string &Clean) {
  if (!File.empty() && File.back() != '\n') return "no line end at the end: " + File.substr(File.rfind('\n') + 1);
  std::stringstream Whole(Clean), In(File);
  std::set<std::string> Lines;
  std::string Line, Found;
  while (std::getline(Whole, Line)) Lines.insert(Line);
  while (std::getline(In, Line))
    if (!Lines.count(Line)) Found += Line + "\n";
  return Found;
}

// Whether every line of Whole shows in Out, in order: a run that printed
// all a run without the fault prints did what was asked, whatever it adds.
bool ShowsAllOf(const std::string &Out, const std::string &Whole) {
  std::stringstream Want(Whole), Got(Out);
  std::string Line, Seen;
  while (std::getline(Want, Line)) {
    bool Found = false;
    while (!Found && std::getline(Got, Seen)) Found = Seen == Line;
    if (!Found) return false;
  }
  return true;
}

// The clean output with the offered codes left out of its language line,
// as a run shows it whose list could not be read: that is no error of the
// read or write of the language itself.
std::string WithoutOfferedCodes(const std::string &Out, const kelsim::Machine &M) {
  const kelsim::Variable *Codes = kelsim::FindVariable(M, "PlatformLangCodes", kelsim::kEfiGlobalVariableGuid);
  if (Codes == nullptr) return Out;
  std::string List = "(" + kelsim::StoredText(Codes->data) + ")\n";
  size_t At = Out.find(";" + List);
  return At == std::string::npos ? Out : Out.substr(0, At + 1) + "\n" + Out.substr(At + 1 + List.size());
}

// A size query of the item texts or option strings that fails or answers 0
// leaves them out, as on a firmware that has none.
bool LeavesOptionalAreaOut(const Fault &Wrong, const std::vector<nlohmann::json> &Trace, uint32_t *Type) {
  if (Wrong.sub != SUBFUNCTION_GET_AREA_SIZE || !(Wrong.what == "rc" || Wrong.value == 0)) return false;
  uint32_t Nth = 0;
  for (const nlohmann::json &E : Trace)
    if (E["sub"] == SUBFUNCTION_GET_AREA_SIZE && ++Nth == Wrong.nth) *Type = E["type"];
  return *Type == FD_AREA_TYPE_SETUP_ITEMS_STRING || *Type == FD_AREA_TYPE_SETUP_ITEMS_ONEOF_STRING;
}

kelsim::Machine WithoutArea(kelsim::Machine M, uint32_t Type) {
  kelsim::AreaOverride &Area = Type == FD_AREA_TYPE_SETUP_ITEMS_STRING ? M.areas.texts : M.areas.optionStrings;
  Area.present = true;
  Area.failSize = true;
  return M;
}

class FaultSweep : public ::testing::TestWithParam<std::string> {};

TEST_P(FaultSweep, EveryWrongAnswerIsCaughtOrHarmless) {
  DemoForm Demo(GetParam());
  const SweepForm &F = Demo.form;
  kelsim::Machine &On = Demo.machine;
  const FormFiles &Files = Demo.files;

  RunSetup Traced;
  Traced.trace = true;
  ToolRun Clean = RunTool(On, F, Files, Traced);
  ASSERT_EQ(Clean.typed, F.steps.size()) << Clean.process.out << Clean.process.err;
  ASSERT_EQ(Clean.leftovers, "") << Clean.process.out;

  for (const Fault &Wrong : FaultsOf(Clean.trace, AreaSizes(On))) {
    On.faults = {ToFault(Wrong)};
    ToolRun R = RunTool(On, F, Files);
    On.faults.clear();
    const ProcessResult &P = R.process;
    std::string Where = F.label + ", " + Describe(Wrong) + ":\n" + P.out + P.err;
    EXPECT_EQ(R.outstanding, 0) << Where;
    EXPECT_EQ(R.leftovers, "") << Where;
    if (Wrong.what == "rc") {
      EXPECT_EQ(Confirmations(P.out, Wrong.sub), "") << Where;
    }
    uint32_t Area = 0;
    if (LeavesOptionalAreaOut(Wrong, Clean.trace, &Area)) {
      kelsim::Machine Lacking = WithoutArea(On, Area);
      ToolRun Without = RunTool(Lacking, F, Files);
      EXPECT_EQ(P.out, Without.process.out) << Where;
      EXPECT_EQ(P.status, Without.process.status) << Where;
      EXPECT_EQ(R.state, Without.state) << Where;
      EXPECT_EQ(R.outFile, Without.outFile) << Where;
      continue;
    }
    if (R.outFileExists) {
      EXPECT_EQ(PartialLines(R.outFile, Clean.outFile), "") << Where;
    }
    // Status 0 only where the run did all that was asked: the machine and the
    // output file as without the fault, and every line of that run shown.
    bool Whole = R.state == Clean.state && R.outFile == Clean.outFile;
    if (Whole && ShowsAllOf(P.out, Clean.process.out)) {
      if (P.out == Clean.process.out) {
        EXPECT_EQ(P.status, Clean.process.status) << Where;
      }
      continue;
    }
    if (Whole && P.status == Clean.process.status && ShowsAllOf(P.out, WithoutOfferedCodes(Clean.process.out, On)))
      continue;
    // A configuration file's line that this firmware cannot take is skipped,
    // as a refused item value is, so that one file serves many machines.
    bool Refused = P.out.find("Input GroupOrder must be equal with the current") != std::string::npos;
    if (F.label == "-wf" && Refused) continue;
    EXPECT_NE(P.status, 0) << Where << StateDifference(Clean.state, R.state);
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, FaultSweep, ::testing::ValuesIn(SweepFormLabels()), FormTestName);

} // namespace
