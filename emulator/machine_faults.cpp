// SPDX-License-Identifier: MIT
// The `faults` part of a machine file: requests that the firmware answers
// wrongly on purpose.
#include "machine_faults.h"

#include <string.h>

namespace kelsim {

static bool ParseAnswer(JsonReader &R, JsonValue J, const std::string &Path, Fault &F) {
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

static bool ParseOneFault(JsonReader &R, JsonValue J, const std::string &Path, Fault &F) {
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
  if (J.contains("answer") && !ParseAnswer(R, J.find("answer"), JsonPath(Path, "answer"), F)) return false;
  F.source = J.ToJson();
  return true;
}

bool ParseFault(JsonReader &R, JsonValue J, const std::string &Path, Machine &M) {
  M.faults.emplace_back();
  return ParseOneFault(R, J, Path, M.faults.back());
}

const Fault *ActiveFault(const Machine &M, uint32_t SubFunction, uint32_t Count) {
  for (const Fault &F : M.faults) {
    // Skipping counts below nth first keeps the unsigned subtraction on the next line from
    // wrapping to a huge number.
    if (F.sub != SubFunction || Count < F.nth) continue;
    // A count of 0 has no end. With nth 3 and count 2, requests 3 and 4 match (differences 0 and
    // 1), and request 5 does not.
    if (F.count == 0 || Count - F.nth < F.count) return &F;
  }
  return nullptr;
}

bool ServiceAnswersUnder(const Fault &F) { return F.answerSize || F.answerAreaSize || F.answerVariableLen; }

void ApplyFault(const Fault &F, SMI_FLASH_DATA &Mailbox) {
  if (F.answerSize) Mailbox.Size = *F.answerSize;
  if (F.answerAreaSize) memcpy(Mailbox.Buffer + offsetof(FD_AREA_INFO, Size), &*F.answerAreaSize, 4);
  if (F.answerVariableLen) memcpy(Mailbox.Buffer + offsetof(VARIABLE_STRUCT, VariableLen), &*F.answerVariableLen, 8);
  // When only answer fields are forced, the ReturnCode already in the mailbox stays. Without any
  // forced field it is overwritten, with 0 if no rc was given.
  if (F.rc || !ServiceAnswersUnder(F)) Mailbox.ReturnCode = F.rc.value_or(0);
}

} // namespace kelsim
