// SPDX-License-Identifier: MIT
#include "boot_groups.h"

namespace kellines {

size_t BootGroupPosition(std::string_view Name) {
  size_t K = 0;
  while (K < kBootGroupCount && Name != kBootGroupNames[K]) K++;
  return K;
}

std::string BootGroupNamesText(const char *Separator, const char *Last) {
  std::string Text;
  for (size_t K = 0; K < kBootGroupCount; K++) {
    // With ", " and " or ", names 1 to 4 get ", " before them and name 5 gets " or "; a null Last
    // leaves Separator throughout.
    if (K > 0) Text += K + 1 == kBootGroupCount && Last != nullptr ? Last : Separator;
    Text += kBootGroupNames[K];
  }
  return Text;
}

} // namespace kellines
