// SPDX-License-Identifier: MIT
// The four catalogue areas the firmware publishes: built from the items, or
// as the machine file overrides them.
#include "KelSmiFlashInfo.h"
#include "session.h"

namespace kelsim {

namespace {

// The terminator keeps each string separate: an empty one still takes one byte and so holds its
// place in the area.
void PutString(std::vector<uint8_t> &Out, const std::string &S) {
  Out.insert(Out.end(), S.begin(), S.end());
  Out.push_back(0);
}

// Values go out low byte first: with a width of 2, 0x1234 becomes 34 12.
void PutOptionRecord(std::vector<uint8_t> &Out, const Item &I) {
  uint32_t Width = OptionsWidth(I.dataType);
  Out.push_back(I.opcode);
  Out.push_back((uint8_t)I.values.size());
  Out.push_back(I.dataType);
  for (uint64_t V : I.values) {
    for (uint32_t B = 0; B < Width; B++) Out.push_back((uint8_t)(V >> (8 * B)));
  }
}

// Names, option records, item texts and option strings, in catalogue order.
void BuildCatalogueAreas(const Machine &M, std::vector<uint8_t> Out[4]) {
  for (int A = 0; A < 4; A++) Out[A].clear();
  for (const Item &I : M.items) {
    PutString(Out[0], I.name);
    PutOptionRecord(Out[1], I);
    PutString(Out[2], I.text);
    // Items skipped here still have their entries in the first three areas.
    if (!HasOptionTexts(I)) continue;
    // The first value gets no string, so three values give two strings, optionStrings[0] standing
    // for values[1]; a missing text becomes an empty string to keep later ones in step.
    for (size_t K = 1; K < I.values.size(); K++) {
      PutString(Out[3], K - 1 < I.optionStrings.size() ? I.optionStrings[K - 1] : std::string());
    }
  }
}

} // namespace

const std::vector<uint8_t> *Session::CatalogueArea(uint32_t Type) {
  int Slot;
  switch (Type) {
  case FD_AREA_TYPE_SETUP_ITEMS_NAME: Slot = 0; break;
  case FD_AREA_TYPE_SETUP_ITEMS_OPTION: Slot = 1; break;
  case FD_AREA_TYPE_SETUP_ITEMS_STRING: Slot = 2; break;
  case FD_AREA_TYPE_SETUP_ITEMS_ONEOF_STRING: Slot = 3; break;
  default: return nullptr;
  }
  // All four areas are built on the first request for a known type and kept for later calls.
  if (!areasBuilt_) {
    BuildCatalogueAreas(*machine_, areas_);
    const AreaOverride *Overrides[4] = {&machine_->areas.names, &machine_->areas.options, &machine_->areas.texts,
                                        &machine_->areas.optionStrings};
    for (int I = 0; I < 4; I++) {
      // A present override replaces the whole built area, even with no bytes.
      if (!Overrides[I]->present) continue;
      areaFails_[I] = Overrides[I]->failSize;
      areas_[I] = Overrides[I]->bytes;
    }
    areasBuilt_ = true;
  }
  return areaFails_[Slot] ? nullptr : &areas_[Slot];
}

} // namespace kelsim
