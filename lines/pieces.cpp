// SPDX-License-Identifier: MIT
#include "pieces.h"

namespace kellines {

std::vector<std::string_view> Pieces(std::string_view Text, char Separator) {
  std::vector<std::string_view> Out;
  size_t Start = 0;
  while (Start < Text.size()) {
    size_t End = Text.find(Separator, Start);
    if (End == std::string_view::npos) End = Text.size();
    Out.push_back(Text.substr(Start, End - Start));
    Start = End + 1;
  }
  return Out;
}

} // namespace kellines
