// SPDX-License-Identifier: MIT
// The firmware's UEFI variable services (sub-functions 71 and 72), with the
// GetVariable and SetVariable semantics of a UEFI variable store.
#include <string.h>

#include "machine_codec.h"
#include "smi.h"
#include "session.h"

namespace kelsim {

namespace {

// Serves variable reads and writes from the machine's in-memory variable list. Both handlers
// decode the mailbox with ReadRequest, look the variable up by name and GUID, and report the
// outcome in ReturnCode; a read also puts length, attributes and data back into the same buffer. A
// write checks the name, length, read-only flag and language before it touches the list, so a
// refused write leaves the machine as it was. The session is marked modified only when something
// really changed.
constexpr size_t kNameUnits = 40;

struct VariableRequest {
  std::string name;
  bool nameValid = false; // non-empty and 7-bit ASCII
  EFI_GUID guid{};
  uint32_t attribute = 0;
  uint64_t length = 0;
};

VariableRequest ReadRequest(const SMI_FLASH_DATA &Mailbox) {
  VARIABLE_STRUCT Request;
  memcpy(&Request, Mailbox.Buffer, offsetof(VARIABLE_STRUCT, Variabledata));
  VariableRequest Out;
  Out.nameValid = true;
  for (size_t K = 0; K < kNameUnits; K++) {
    CHAR16 Unit = Request.VariableName[K];
    if (Unit == 0) break;
    if (Unit > 0x7F) Out.nameValid = false;
    Out.name.push_back(Unit > 0x7F ? '?' : (char)Unit);
  }
  if (Out.name.empty()) Out.nameValid = false;
  Out.guid = Request.VariableGuid;
  Out.attribute = Request.Attribute;
  Out.length = Request.VariableLen;
  return Out;
}

VariableRequest ReadRequest(SmiRequest &R) {
  TraceVariable(R.mailbox, R.trace);
  return ReadRequest(R.mailbox);
}

void Answer(SmiRequest &R, uint64_t Length, const uint32_t *Attribute) {
  memcpy(R.mailbox.Buffer + offsetof(VARIABLE_STRUCT, VariableLen), &Length, sizeof Length);
  if (Attribute != nullptr) memcpy(R.mailbox.Buffer + offsetof(VARIABLE_STRUCT, Attribute), Attribute, 4);
}

// The language of a PlatformLang write: its text up to the NUL.
bool LanguageOffered(Machine &M, const std::vector<uint8_t> &Data) {
  // Without PlatformLangCodes no language counts as offered, so any PlatformLang write that
  // carries data is refused.
  const Variable *Codes = FindVariable(M, "PlatformLangCodes", kEfiGlobalVariableGuid);
  return Codes != nullptr && LanguageListOffers(StoredText(Codes->data), StoredText(Data));
}

} // namespace

void TraceVariable(const SMI_FLASH_DATA &Mailbox, nlohmann::ordered_json &Trace) {
  VariableRequest Request = ReadRequest(Mailbox);
  Trace["variable"] = Request.name;
  Trace["guid"] = GuidName(Request.guid);
  Trace["len"] = TraceNumber(Request.length);
}

void ServeGetVariable(SmiRequest &R) {
  VariableRequest Request = ReadRequest(R);
  if (!Request.nameValid) {
    R.mailbox.ReturnCode = EFI_INVALID_PARAMETER;
    return;
  }
  const Variable *V = FindVariable(R.machine, Request.name, Request.guid);
  if (V == nullptr) {
    // The attributes stay as the request sent them: there are none to report.
    Answer(R, 0, nullptr);
    R.mailbox.ReturnCode = EFI_NOT_FOUND;
    return;
  }
  // Goes out before the capacity check so that a caller whose buffer is too small learns the size
  // it needs: 10 stored bytes against a request for 4 answer length 10 and no data.
  Answer(R, V->data.size(), &V->attributes);
  // Data the mailbox cannot carry never fits, whatever capacity was offered.
  if (V->data.size() > Request.length || V->data.size() > VARIABLE_DATA_MAX) {
    R.mailbox.ReturnCode = EFI_BUFFER_TOO_SMALL;
    return;
  }
  memcpy(R.mailbox.Buffer + offsetof(VARIABLE_STRUCT, Variabledata), V->data.data(), V->data.size());
  R.mailbox.ReturnCode = EFI_SUCCESS;
}

uint64_t SetVariable(Session &S, const std::string &Name, const EFI_GUID &Guid, uint32_t Attributes,
                     std::vector<uint8_t> Data) {
  Machine &M = S.machine();
  // The store keeps names of up to 40 characters, as the mailbox carries them.
  if (Name.empty() || Name.size() > kNameUnits) return EFI_INVALID_PARAMETER;
  bool Append = (Attributes & kAppendWrite) != 0;
  Attributes &= ~kAppendWrite;
  Variable *V = FindVariable(M, Name, Guid);
  if (V != nullptr && V->readOnly) return EFI_WRITE_PROTECTED;
  // An append of nothing changes nothing; a write of nothing deletes.
  if (Data.empty() && Append) return EFI_SUCCESS;
  if (Data.empty()) {
    if (V == nullptr) return EFI_NOT_FOUND;
    M.variables.erase(M.variables.begin() + (V - M.variables.data()));
    S.MarkModified();
    return EFI_SUCCESS;
  }
  if (Append && V != nullptr) Data.insert(Data.begin(), V->data.begin(), V->data.end());
  if (Data.size() > VARIABLE_DATA_MAX) return EFI_OUT_OF_RESOURCES;
  if (Name == "PlatformLang" && SameGuid(Guid, kEfiGlobalVariableGuid) && !LanguageOffered(M, Data))
    return EFI_INVALID_PARAMETER;
  if (V == nullptr) {
    M.variables.push_back(Variable{Name, Guid, Attributes ? Attributes : kStandardAttributes, false, std::move(Data)});
    S.MarkModified();
  } else if (V->data != Data || (Attributes != 0 && V->attributes != Attributes)) {
    V->data = std::move(Data);
    if (Attributes != 0) V->attributes = Attributes;
    S.MarkModified();
  }
  return EFI_SUCCESS;
}

void ServeSetVariable(SmiRequest &R) {
  VariableRequest Request = ReadRequest(R);
  if (!Request.nameValid || Request.length > VARIABLE_DATA_MAX) {
    R.mailbox.ReturnCode = EFI_INVALID_PARAMETER;
    return;
  }
  const uint8_t *Bytes = R.mailbox.Buffer + offsetof(VARIABLE_STRUCT, Variabledata);
  R.mailbox.ReturnCode = SetVariable(R.session, Request.name, Request.guid, Request.attribute,
                                     std::vector<uint8_t>(Bytes, Bytes + Request.length));
}

} // namespace kelsim
