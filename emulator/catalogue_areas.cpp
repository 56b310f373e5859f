// The four catalogue areas the firmware publishes, built from the items.
#include "KelSmiFlashInfo.h"
#include "session.h"

namespace kelsim {

namespace {

void PutString(std::vector<uint8_t> &Out, const std::string &S) {
  Out.insert(Out.end(), S.begin(), S.end());
  Out.push_back(0);
}

void PutOptionRecord(std::vector<uint8_t> &Out, const Item &I) {
  uint32_t Width = OptionsWidth(I.dataType);
  Out.push_back(I.opcode);
  Out.push_back((uint8_t)I.values.size());
  Out.push_back(I.dataType);
  for (uint64_t V : I.values) {
    for (uint32_t B = 0; B < Width; B++) Out.push_back((uint8_t)(V >> (8 * B)));
  }
}

} // namespace

void BuildCatalogueAreas(const Machine &M, std::vector<uint8_t> Out[4]) {
  for (int A = 0; A < 4; A++) Out[A].clear();
  for (const Item &I : M.items) {
    PutString(Out[0], I.name);
    PutOptionRecord(Out[1], I);
    PutString(Out[2], I.text);
    if (I.opcode != OPTION_OPCODE_ONE_OF && I.opcode != OPTION_OPCODE_ORDERED_LIST) continue;
    for (size_t K = 1; K < I.values.size(); K++) {
      PutString(Out[3], K - 1 < I.optionStrings.size() ? I.optionStrings[K - 1] : std::string());
    }
  }
}

} // namespace kelsim
