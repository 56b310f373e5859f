// SPDX-License-Identifier: MIT
// A reader's place in text KelCfg printed, one line at a time: readers look
// at Line(), consume it with Skip() or NextLine(), and leave the cursor on
// the line a problem is about.
#ifndef KEL_LINES_LINE_CURSOR_H
#define KEL_LINES_LINE_CURSOR_H

#include <stddef.h>

#include <string_view>

namespace kellines {

class LineCursor {
public:
  explicit LineCursor(std::string_view Text) : text_(Text) {}
  bool AtEnd() const { return at_ >= text_.size(); }
  bool AtLineStart() const { return at_ == 0 || text_[at_ - 1] == '\n'; }
  // No line follows the current one.
  bool LastLine() const { return text_.find('\n', at_) >= text_.size() - 1; }
  size_t LineNumber() const { return line_; }
  // From the cursor to the end of its line, without the line end (LF, or
  // CR LF: text that went through a system of CR LF line ends reads the
  // same).
  std::string_view Line() const {
    size_t End = text_.find('\n', at_);
    if (End == std::string_view::npos) return text_.substr(at_);
    return text_.substr(at_, End - at_ - (End > at_ && text_[End - 1] == '\r' ? 1 : 0));
  }
  // Within the current line.
  void Skip(size_t Bytes) { at_ += Bytes; }
  void NextLine() {
    size_t End = text_.find('\n', at_);
    at_ = End == std::string_view::npos ? text_.size() : End + 1;
    line_++;
  }

private:
  std::string_view text_;
  size_t at_ = 0;
  size_t line_ = 1;
};

} // namespace kellines

#endif
