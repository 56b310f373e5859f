// SPDX-License-Identifier: MIT
// Text cut at a separator: the lines of KelCfg's output, the codes of a
// language list.
#ifndef KEL_LINES_PIECES_H
#define KEL_LINES_PIECES_H

#include <string_view>
#include <vector>

namespace kellines {

// The pieces of Text between separators, with no empty piece after a last
// separator: "a;b;" is "a" and "b", ";a" is "" and "a", "" is none. They
// point into Text.
std::vector<std::string_view> Pieces(std::string_view Text, char Separator);

} // namespace kellines

#endif
