// SPDX-License-Identifier: MIT
// Area size queries and 4096-byte chunk fetches of the catalogue areas.
#include <string.h>

#include "smi.h"
#include "session.h"

namespace kelsim {

namespace {

uint32_t AreaOfFetch(uint32_t Sub) {
  switch (Sub) {
  case SUBFUNCTION_GET_NAMES: return FD_AREA_TYPE_SETUP_ITEMS_NAME;
  case SUBFUNCTION_GET_OPTIONS: return FD_AREA_TYPE_SETUP_ITEMS_OPTION;
  case SUBFUNCTION_GET_TEXTS: return FD_AREA_TYPE_SETUP_ITEMS_STRING;
  // Stands for SUBFUNCTION_GET_OPTION_STRINGS, the one other sub-function the service table sends
  // to ServeAreaFetch. A new fetch needs its own case or it would return this area.
  default: return FD_AREA_TYPE_SETUP_ITEMS_ONEOF_STRING;
  }
}

} // namespace

void TraceAreaType(const SMI_FLASH_DATA &Mailbox, nlohmann::ordered_json &Trace) {
  FD_AREA_INFO Info;
  memcpy(&Info, Mailbox.Buffer, sizeof Info);
  Trace["type"] = Info.Type;
}

void ServeAreaSize(SmiRequest &R) {
  FD_AREA_INFO Info;
  memcpy(&Info, R.mailbox.Buffer, sizeof Info);
  TraceAreaType(R.mailbox, R.trace);
  const std::vector<uint8_t> *Area = R.session.CatalogueArea(Info.Type);
  if (Area == nullptr) {
    R.mailbox.ReturnCode = EFI_NOT_FOUND;
    return;
  }
  Info.Offset = 0;
  Info.Size = (uint32_t)Area->size();
  memcpy(R.mailbox.Buffer, &Info, sizeof Info);
  R.mailbox.ReturnCode = EFI_SUCCESS;
}

void ServeAreaFetch(SmiRequest &R) {
  const std::vector<uint8_t> *Area = R.session.CatalogueArea(AreaOfFetch(R.mailbox.SubFunction));
  if (Area == nullptr) {
    R.mailbox.ReturnCode = EFI_NOT_FOUND;
    return;
  }
  uint64_t Offset = R.mailbox.Offset;
  // Refuses an offset at the very end too, so an empty area has no valid fetch. It also keeps the
  // subtraction below from wrapping.
  if (Offset >= Area->size()) {
    R.mailbox.ReturnCode = EFI_INVALID_PARAMETER;
    return;
  }
  // At offset 4096 of a 5000-byte area, a request for 4096 bytes gets 904, followed by zeros.
  uint64_t Length = std::min<uint64_t>({R.mailbox.Size, SMI_BUFFER_SIZE, Area->size() - Offset});
  memset(R.mailbox.Buffer, 0, SMI_BUFFER_SIZE);
  memcpy(R.mailbox.Buffer, Area->data() + Offset, Length);
  R.mailbox.ReturnCode = EFI_SUCCESS;
}

} // namespace kelsim
