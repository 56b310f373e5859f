// SPDX-License-Identifier: MIT
// JSON text read a piece at a time, from a file in chunks or from memory:
// the machine file's top level is walked here and each of its parts is read
// into a JsonDoc of its own. It accepts what the JSON library accepts (a
// leading byte order mark, well-formed UTF-8 only); on any syntax error the
// caller asks the library for its message (machine_file.cpp).
#ifndef KELSIM_JSON_READER_STREAM_H
#define KELSIM_JSON_READER_STREAM_H

#include <stddef.h>

#include <string>
#include <string_view>
#include <vector>

#include "json_reader.h"

namespace kelsim {

class JsonStream {
public:
  // Fd is read, never closed, by the stream.
  explicit JsonStream(int Fd);
  explicit JsonStream(std::string_view Text);

  // The next character after whitespace, or -1 at the end.
  int Peek() {
    if (started_ && pos_ < end_ && !IsSpace(data_[pos_])) return (unsigned char)data_[pos_];
    return PeekSpace();
  }
  // Consumes C when it comes next after whitespace.
  bool Consume(char C);
  bool Expect(char C);
  // A string, unescaped, appended to Out; the opening quote is read.
  bool ReadString(std::string &Out);
  // An object's key and the colon after it.
  bool ReadKey(std::string &Out);
  // One whole value into Doc, which is cleared first.
  bool ReadValue(JsonDoc &Doc);
  // Nothing but whitespace is left, up to the end or a NUL byte.
  bool AtEnd();

  // The bytes from Mark() on stay readable as Marked() until Unmark(), and
  // Rewind() goes back to the mark to read them again.
  void Mark();
  std::string_view Marked() const;
  void Unmark();
  void Rewind() { pos_ = mark_; }

  // A value read in one form only, with no whitespace before it and no error
  // recorded where it is something else: exactly the bytes Text; a string
  // of printable ASCII with nothing escaped, appended to Out; a whole number
  // up to Max in decimal with no leading zero, or above 2^53, where a double
  // would round it, as a string of "0x" and upper-case hexadecimal digits
  // with no leading zero. What they have
  // consumed when they return false is for Rewind() to undo.
  bool Take(std::string_view Text);
  bool PlainString(std::string &Out);
  bool PlainNumber(uint64_t Max, uint64_t &Out);

  // The text's whole size where it is known, else 0.
  size_t size() const { return size_; }

  bool syntaxError() const { return syntaxError_; }
  // errno of a failed read, 0 when reading never failed.
  int readError() const { return readError_; }

private:
  static bool IsSpace(char C) { return C == ' ' || C == '\t' || C == '\n' || C == '\r'; }
  int PeekSpace();
  int Get() {
    if (pos_ == end_ && !Fill()) return -1;
    return (unsigned char)data_[pos_++];
  }
  int Look() {
    if (pos_ == end_ && !Fill()) return -1;
    return (unsigned char)data_[pos_];
  }
  // Past the bytes of a string that stand for themselves, up to the first
  // other byte or the end of what is read; returns where the run started.
  size_t PlainRun() {
    size_t Start = pos_;
    while (pos_ < end_) {
      unsigned char C = (unsigned char)data_[pos_];
      if (C < 0x20 || C >= 0x80 || C == '"' || C == '\\') break;
      pos_++;
    }
    return Start;
  }
  bool Fill();
  bool Fail();
  bool Value(JsonDoc &Doc);
  bool Key(std::string &Text, size_t &Start, size_t &End);
  bool Literal(const char *Rest);
  bool Number(JsonNode &Node);
  bool Escape(std::string &Out);
  bool CodeUnit(unsigned &Unit);
  bool Utf8(int Lead, std::string &Out);

  int fd_ = -1;
  std::vector<char> buffer_;
  const char *data_ = nullptr;
  size_t pos_ = 0, end_ = 0;
  size_t mark_ = (size_t)-1;
  bool eof_ = false;
  bool syntaxError_ = false;
  int readError_ = 0;
  bool started_ = false;
  size_t size_ = 0;
  std::string number_;
  std::vector<uint32_t> open_;
};

} // namespace kelsim

#endif
