// The `faults` part of a machine file: requests that the firmware answers
// wrongly on purpose.
#include "machine_faults.h"

namespace kelsim {

using nlohmann::json;

static bool ParseAnswer(JsonReader &R, const json &J, const std::string &Path, Fault &F) {
  if (!R.Object(J, Path, {"size", "areaSize", "variableLen"})) return false;
  uint64_t Value = 0;
  if (J.contains("size")) {
    if (!R.Number(J, Path, "size", 0xFFFFFFFF, Value)) return false;
    F.answerSize = (uint32_t)Value;
  }
  if (J.contains("areaSize")) {
    if (!R.Number(J, Path, "areaSize", 0xFFFFFFFF, Value)) return false;
    F.answerAreaSize = (uint32_t)Value;
  }
  if (J.contains("variableLen")) {
    if (!R.Number(J, Path, "variableLen", ~0ULL, Value)) return false;
    F.answerVariableLen = Value;
  }
  return true;
}

static bool ParseFault(JsonReader &R, const json &J, const std::string &Path, Fault &F) {
  if (!R.Object(J, Path, {"sub", "nth", "count", "rc", "answer"})) return false;
  if (!J.contains("sub")) return R.Fail(JsonPath(Path, "sub"), "missing: a fault names its sub-function");
  if (!R.Narrow(J, Path, "sub", 0xFFFFFFFF, F.sub) || !R.Narrow(J, Path, "nth", 0xFFFFFFFF, F.nth) ||
      !R.Narrow(J, Path, "count", 0xFFFFFFFF, F.count))
    return false;
  if (F.nth == 0) return R.Fail(JsonPath(Path, "nth"), "requests are counted from 1");
  if (!J.contains("rc") && !J.contains("answer")) return R.Fail(Path, "needs \"rc\" or \"answer\"");
  if (J.contains("rc")) {
    uint64_t Rc = 0;
    if (!R.Number(J, Path, "rc", ~0ULL, Rc)) return false;
    F.rc = Rc;
  }
  if (J.contains("answer") && !ParseAnswer(R, J["answer"], JsonPath(Path, "answer"), F)) return false;
  F.source = J;
  return true;
}

bool ParseFaults(JsonReader &R, const json &Doc, Machine &M) {
  auto It = Doc.find("faults");
  if (It == Doc.end()) return true;
  if (!R.Array(*It, "faults")) return false;
  M.faults.resize(It->size());
  for (size_t K = 0; K < It->size(); K++)
    if (!ParseFault(R, (*It)[K], JsonPath("faults", K), M.faults[K])) return false;
  return true;
}

} // namespace kelsim
