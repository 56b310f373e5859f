// SPDX-License-Identifier: MIT
// A buffer that grows while an entry's readers look at it and gives up what
// lies behind them between entries. Views into it stay valid until the next
// Release: a buffer that has to grow is copied, and the old one kept until
// then, since a reader may still hold views of lines it read before.
#include "dump_cursor.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelsim {

namespace {

// The least buffer, in reads: a few of the longest lines.
constexpr size_t kFirstCapacityInReads = 4;

} // namespace

DumpText::DumpText(std::string_view Whole)
    : data_(Whole.data()), length_(Whole.size()), total_(Whole.size()), sizeHint_(Whole.size()) {}

DumpText::DumpText(int Fd, const std::string &Name, size_t Limit, size_t ReadBytes)
    : limit_(Limit), readBytes_(ReadBytes > 0 ? ReadBytes : 1), fd_(Fd), end_(false), name_(Name) {
  struct stat St;
  if (fstat(Fd, &St) == 0 && S_ISREG(St.st_mode) && St.st_size > 0) sizeHint_ = (size_t)St.st_size;
}

DumpText::~DumpText() {
  if (fd_ >= 0) close(fd_);
}

std::string_view DumpText::kept() const {
  if (keptLine_ == 0) return std::string_view();
  return std::string_view(data_ + (keptAt_ - base_), base_ + length_ - keptAt_);
}

void DumpText::Release(size_t At) {
  keep_ = keptLine_ != 0 && keptAt_ < At ? keptAt_ : At;
  retired_.clear();
  // Moved to the front only when a read would otherwise have to grow it,
  // and when at least half of it is behind the readers: so each byte is
  // moved about once.
  size_t Dead = keep_ - base_;
  if (!buffer_ || capacity_ - length_ >= readBytes_ || Dead < capacity_ / 2) return;
  memmove(buffer_.get(), buffer_.get() + Dead, length_ - Dead);
  length_ -= Dead;
  base_ = keep_;
}

bool DumpText::ReadMore() {
  if (end_) return false;
  if (capacity_ - length_ < readBytes_) {
    size_t Live = base_ + length_ - keep_, Least = kFirstCapacityInReads * readBytes_;
    size_t Capacity = 2 * Live + readBytes_ > Least ? 2 * Live + readBytes_ : Least;
    std::unique_ptr<char[]> Bigger(new char[Capacity]);
    if (Live > 0) memcpy(Bigger.get(), data_ + (keep_ - base_), Live);
    if (buffer_) retired_.push_back(std::move(buffer_));
    buffer_ = std::move(Bigger);
    data_ = buffer_.get();
    base_ = keep_;
    length_ = Live;
    capacity_ = Capacity;
  }
  ssize_t Got;
  size_t Room = capacity_ - length_;
  do Got = read(fd_, buffer_.get() + length_, Room < readBytes_ ? Room : readBytes_);
  while (Got < 0 && errno == EINTR);
  if (Got > 0 && total_ + (size_t)Got > limit_) {
    error_ = name_ + ": is larger than " + std::to_string(limit_ >> 20) + " MiB, which no dump is";
  } else if (Got < 0) {
    error_ = name_ + ": cannot read: " + strerror(errno);
  } else if (Got > 0) {
    length_ += (size_t)Got;
    total_ += (size_t)Got;
    return true;
  }
  end_ = true;
  return false;
}

std::string_view DumpText::From(size_t At, size_t Wanted) {
  while (base_ + length_ < At + Wanted && ReadMore()) {
  }
  // Nothing before the buffer is looked at: Release is given the cursor's
  // place between entries.
  if (At < base_ || At >= base_ + length_) return std::string_view();
  return std::string_view(data_ + (At - base_), base_ + length_ - At);
}

void DumpText::LineStart(const DumpCursor &At) {
  if (keptLine_ != 0 || keepFrom_ == nullptr || !keepFrom_(At.Line())) return;
  keptAt_ = At.Offset();
  keptLine_ = At.LineNumber();
}

DumpCursor::DumpCursor(DumpText &Text) : text_(&Text) { Text.LineStart(*this); }

size_t DumpCursor::LineEnd() const {
  if (lineEnd_ != kUnknown) return lineEnd_;
  size_t Searched = at_;
  for (;;) {
    std::string_view Have = text_->From(Searched, 1);
    if (Have.empty()) return lineEnd_ = Searched;
    const void *Lf = memchr(Have.data(), '\n', Have.size());
    if (Lf != nullptr) return lineEnd_ = Searched + (size_t)((const char *)Lf - Have.data());
    Searched += Have.size();
  }
}

std::string_view DumpCursor::Line() const {
  size_t End = LineEnd();
  std::string_view Rest = text_->From(at_, End - at_ + 1);
  if (Rest.size() <= End - at_) return Rest; // the last line, without a line end
  size_t Length = End - at_;
  return Rest.substr(0, Length > 0 && Rest[Length - 1] == '\r' ? Length - 1 : Length);
}

bool DumpCursor::LastLine() const {
  size_t End = LineEnd();
  return text_->From(End, 2).size() < 2;
}

void DumpCursor::NextLine() {
  size_t End = LineEnd();
  at_ = text_->From(End, 1).empty() ? End : End + 1;
  line_++;
  lineEnd_ = kUnknown;
  lineStart_ = true;
  text_->LineStart(*this);
}

} // namespace kelsim
