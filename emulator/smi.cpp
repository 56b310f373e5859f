// SPDX-License-Identifier: MIT
// The firmware's SMI service table.
#include "smi.h"

#include "machine_codec.h"
#include "session.h"

namespace kelsim {

namespace {

// A sub-function without a row here is unsupported. Where several rows share a service, it reads
// SubFunction again to tell them apart: ServeFlashLock, for instance, serves both locking and
// unlocking. The first matching row wins, so each sub-function needs just one.
const struct {
  uint32_t Sub;
  void (*Service)(SmiRequest &R);
} kServices[] = {
    {SUBFUNCTION_GET_AREA_SIZE, ServeAreaSize},
    {SUBFUNCTION_GET_NAMES, ServeAreaFetch},
    {SUBFUNCTION_GET_OPTIONS, ServeAreaFetch},
    {SUBFUNCTION_GET_TEXTS, ServeAreaFetch},
    {SUBFUNCTION_GET_OPTION_STRINGS, ServeAreaFetch},
    {SUBFUNCTION_GET_LOCK_STATUS, ServeLockStatus},
    {SUBFUNCTION_SET_VALUE, ServeSetValue},
    {SUBFUNCTION_GET_VALUE, ServeGetValue},
    {SUBFUNCTION_SET_VALUES, ServeSetValues},
    {SUBFUNCTION_GET_VALUES, ServeGetValues},
    {SUBFUNCTION_GET_VARIABLE, ServeGetVariable},
    {SUBFUNCTION_SET_VARIABLE, ServeSetVariable},
    {SUBFUNCTION_CHECK_PASSWORD_NEEDED, ServePasswordNeeded},
    {SUBFUNCTION_CHECK_PASSWORD, ServeCheckPassword},
    {SUBFUNCTION_SET_ADMIN_PASSWORD, ServeSetPassword},
    {SUBFUNCTION_SET_POWERON_PASSWORD, ServeSetPassword},
    {SUBFUNCTION_FLASH_UNLOCK, ServeFlashLock},
    {SUBFUNCTION_FLASH_LOCK, ServeFlashLock},
};

} // namespace

nlohmann::ordered_json TraceNumber(uint64_t Value) { return nlohmann::ordered_json(U64ToJson(Value)); }

// Nothing sets ReturnCode after a service returns, so the service must do so on every path.
void ServeRequest(SmiRequest &R) {
  uint32_t Sub = R.mailbox.SubFunction; // a copy: the record is packed
  for (const auto &Entry : kServices) {
    if (Entry.Sub == Sub) {
      Entry.Service(R);
      return;
    }
  }
  // Only the return code changes; the buffer goes back as the caller filled it.
  R.mailbox.ReturnCode = EFI_UNSUPPORTED;
}

// The password services trace nothing of their own: no form of a password
// reaches the trace.
void TraceRequest(const SMI_FLASH_DATA &Mailbox, nlohmann::ordered_json &Trace) {
  switch (Mailbox.SubFunction) {
  case SUBFUNCTION_GET_AREA_SIZE: TraceAreaType(Mailbox, Trace); break;
  case SUBFUNCTION_SET_VALUE:
  case SUBFUNCTION_GET_VALUE: TraceValueRecord(Mailbox, Trace); break;
  case SUBFUNCTION_SET_VALUES:
  case SUBFUNCTION_GET_VALUES: TraceRecordCount(Mailbox, Trace); break;
  case SUBFUNCTION_GET_VARIABLE:
  case SUBFUNCTION_SET_VARIABLE: TraceVariable(Mailbox, Trace); break;
  default: break;
  }
}

} // namespace kelsim
