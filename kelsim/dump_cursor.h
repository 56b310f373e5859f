// SPDX-License-Identifier: MIT
// A dump's text for its reader, from memory or read from a file in chunks:
// of a file only what the readers of the current entry still look at is
// held, and the lines from the first that Keep names on, which the importer
// compares with the twin's own dump.
#ifndef KELSIM_DUMP_CURSOR_H
#define KELSIM_DUMP_CURSOR_H

#include <stddef.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelsim {

class DumpCursor;

class DumpText {
public:
  // The whole text, held by the caller.
  explicit DumpText(std::string_view Whole);
  // Read from Fd (closed with the text) up to Limit bytes, at most
  // ReadBytes a read; Name for the messages.
  static constexpr size_t kReadBytes = 256u << 10;
  DumpText(int Fd, const std::string &Name, size_t Limit, size_t ReadBytes = kReadBytes);
  ~DumpText();
  DumpText(const DumpText &) = delete;
  DumpText &operator=(const DumpText &) = delete;

  // The text's size where it is known beforehand (a regular file), else 0.
  size_t sizeHint() const { return sizeHint_; }
  // Why the text could not be read to its end, "" while it could.
  const std::string &error() const { return error_; }
  // Lines from the first one for which Keep is true are kept to the end;
  // set before a cursor is made.
  typedef bool (*KeepFrom)(std::string_view Line);
  void KeepLinesFrom(KeepFrom Keep) { keepFrom_ = Keep; }
  // The kept lines and the number of the first (0 when none was kept).
  std::string_view kept() const;
  size_t keptLine() const { return keptLine_; }
  // No reader looks before At any more: what lies before it may go, and the
  // views given out since the last call.
  void Release(size_t At);

private:
  friend class DumpCursor;
  // The bytes from At to the end of what is read so far, reading more while
  // fewer than Wanted are there and the file has more.
  std::string_view From(size_t At, size_t Wanted);
  bool ReadMore();
  void LineStart(const DumpCursor &At);

  std::unique_ptr<char[]> buffer_;
  // Buffers that views given out may still point into, until Release.
  std::vector<std::unique_ptr<char[]>> retired_;
  const char *data_ = nullptr; // byte base_ of the text
  size_t base_ = 0, length_ = 0, capacity_ = 0;
  size_t total_ = 0, limit_ = 0, sizeHint_ = 0, readBytes_ = kReadBytes;
  size_t keep_ = 0;
  int fd_ = -1;
  bool end_ = true;
  std::string name_, error_;
  KeepFrom keepFrom_ = nullptr;
  size_t keptAt_ = 0, keptLine_ = 0;
};

// A reader's place in a dump, as lines/'s cursor over text in memory:
// readers look at Line(), consume it with Skip() or NextLine(), and leave the
// cursor on the line a problem is about. Copies read ahead of each other.
class DumpCursor {
public:
  explicit DumpCursor(DumpText &Text);
  bool AtEnd() const { return text_->From(at_, 1).empty(); }
  bool AtLineStart() const { return lineStart_; }
  // No line follows the current one.
  bool LastLine() const;
  size_t LineNumber() const { return line_; }
  size_t Offset() const { return at_; }
  // From the cursor to the end of its line, without the line end (LF or
  // CR LF).
  std::string_view Line() const;
  // Within the current line.
  void Skip(size_t Bytes) {
    at_ += Bytes;
    lineStart_ = lineStart_ && Bytes == 0;
  }
  void NextLine();

private:
  // The offset of the current line's LF, or of the text's end: looked for
  // once a line, which every reader of an entry looks at.
  size_t LineEnd() const;

  DumpText *text_;
  size_t at_ = 0;
  size_t line_ = 1;
  mutable size_t lineEnd_ = kUnknown;
  bool lineStart_ = true;
  static constexpr size_t kUnknown = ~(size_t)0;
};

} // namespace kelsim

#endif
