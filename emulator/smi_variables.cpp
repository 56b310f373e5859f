// SPDX-License-Identifier: MIT
// The firmware's UEFI variable services (sub-functions 71 and 72), with the
// GetVariable and SetVariable semantics of a UEFI variable store.
#include <string.h>

#include "machine_codec.h"
#include "smi.h"
#include "session.h"

namespace kelsim {

namespace {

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
  Answer(R, V->data.size(), &V->attributes);
  // Data the mailbox cannot carry never fits, whatever capacity was offered.
  if (V->data.size() > Request.length || V->data.size() > VARIABLE_DATA_MAX) {
    R.mailbox.ReturnCode = EFI_BUFFER_TOO_SMALL;
    return;
  }
  memcpy(R.mailbox.Buffer + offsetof(VARIABLE_STRUCT, Variabledata), V->data.data(), V->data.size());
  R.mailbox.ReturnCode = EFI_SUCCESS;
}

void ServeSetVariable(SmiRequest &R) {
  VariableRequest Request = ReadRequest(R);
  if (!Request.nameValid || Request.length > VARIABLE_DATA_MAX) {
    R.mailbox.ReturnCode = EFI_INVALID_PARAMETER;
    return;
  }
  Machine &M = R.machine;
  Variable *V = FindVariable(M, Request.name, Request.guid);
  if (V != nullptr && V->readOnly) {
    R.mailbox.ReturnCode = EFI_WRITE_PROTECTED;
    return;
  }
  if (Request.length == 0) {
    if (V == nullptr) {
      R.mailbox.ReturnCode = EFI_NOT_FOUND;
      return;
    }
    M.variables.erase(M.variables.begin() + (V - M.variables.data()));
    R.session.MarkModified();
    R.mailbox.ReturnCode = EFI_SUCCESS;
    return;
  }
  const uint8_t *Bytes = R.mailbox.Buffer + offsetof(VARIABLE_STRUCT, Variabledata);
  std::vector<uint8_t> Data(Bytes, Bytes + Request.length);
  if (Request.name == "PlatformLang" && SameGuid(Request.guid, kEfiGlobalVariableGuid) && !LanguageOffered(M, Data)) {
    R.mailbox.ReturnCode = EFI_INVALID_PARAMETER;
    return;
  }
  if (V == nullptr) {
    M.variables.push_back(Variable{Request.name, Request.guid, Request.attribute ? Request.attribute : kStandardAttributes,
                                   false, std::move(Data)});
    R.session.MarkModified();
  } else if (V->data != Data || (Request.attribute != 0 && V->attributes != Request.attribute)) {
    V->data = std::move(Data);
    if (Request.attribute != 0) V->attributes = Request.attribute;
    R.session.MarkModified();
  }
  R.mailbox.ReturnCode = EFI_SUCCESS;
}

} // namespace kelsim
