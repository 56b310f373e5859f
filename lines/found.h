// SPDX-License-Identifier: MIT
// What a reader of KelCfg's lines made of a line.
#ifndef KEL_LINES_FOUND_H
#define KEL_LINES_FOUND_H

namespace kellines {

enum class Found {
  No,  // not its kind of line; nothing read
  Bad, // its kind, but wrong: the problem says how
  Yes, // read
};

} // namespace kellines

#endif
