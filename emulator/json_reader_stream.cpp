// SPDX-License-Identifier: MIT
#include "json_reader_stream.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine_codec.h"

namespace kelsim {

namespace {

constexpr size_t kChunk = 64 * 1024;


void PutUtf8(unsigned Code, std::string &Out) {
  if (Code < 0x80) {
    Out += (char)Code;
  } else if (Code < 0x800) {
    Out += (char)(0xC0 | (Code >> 6));
    Out += (char)(0x80 | (Code & 0x3F));
  } else if (Code < 0x10000) {
    Out += (char)(0xE0 | (Code >> 12));
    Out += (char)(0x80 | ((Code >> 6) & 0x3F));
    Out += (char)(0x80 | (Code & 0x3F));
  } else {
    Out += (char)(0xF0 | (Code >> 18));
    Out += (char)(0x80 | ((Code >> 12) & 0x3F));
    Out += (char)(0x80 | ((Code >> 6) & 0x3F));
    Out += (char)(0x80 | (Code & 0x3F));
  }
}

} // namespace

JsonStream::JsonStream(int Fd) : fd_(Fd), buffer_(kChunk) {
  data_ = buffer_.data();
  struct stat St;
  if (fstat(Fd, &St) == 0 && S_ISREG(St.st_mode)) size_ = (size_t)St.st_size;
}

JsonStream::JsonStream(std::string_view Text)
    : data_(Text.data()), end_(Text.size()), eof_(true), size_(Text.size()) {}

bool JsonStream::Fill() {
  if (fd_ < 0 || eof_ || readError_ != 0) return false;
  size_t Keep = mark_ == (size_t)-1 ? end_ : mark_;
  memmove(buffer_.data(), buffer_.data() + Keep, end_ - Keep);
  pos_ -= Keep;
  end_ -= Keep;
  if (mark_ != (size_t)-1) mark_ = 0;
  if (buffer_.size() - end_ < kChunk / 2) buffer_.resize(buffer_.size() * 2);
  data_ = buffer_.data();
  for (;;) {
    ssize_t N = read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) {
      readError_ = errno;
      return false;
    }
    if (N == 0) {
      eof_ = true;
      return false;
    }
    end_ += (size_t)N;
    return true;
  }
}

bool JsonStream::Fail() {
  syntaxError_ = true;
  return false;
}

int JsonStream::PeekSpace() {
  if (!started_) {
    started_ = true;
    // A byte order mark is skipped, as the JSON library skips it.
    if (Look() == 0xEF) {
      pos_++;
      if (Get() != 0xBB || Get() != 0xBF) {
        Fail();
        return -1;
      }
    }
  }
  for (;;) {
    int C = Look();
    if (!IsSpace(C)) return C;
    pos_++;
  }
}

bool JsonStream::Consume(char C) {
  if (Peek() != (unsigned char)C) return false;
  pos_++;
  return true;
}

bool JsonStream::Expect(char C) { return Consume(C) || Fail(); }

// A NUL byte ends the text as the JSON library reads it: what follows it is
// never looked at.
bool JsonStream::AtEnd() {
  int C = Peek();
  if (C != -1 && C != 0) return Fail();
  return readError_ == 0 && !syntaxError_;
}

void JsonStream::Mark() {
  Peek();
  mark_ = pos_;
}

std::string_view JsonStream::Marked() const {
  return mark_ == (size_t)-1 ? std::string_view() : std::string_view(data_ + mark_, pos_ - mark_);
}

void JsonStream::Unmark() { mark_ = (size_t)-1; }

bool JsonStream::Take(std::string_view Text) {
  if (end_ - pos_ >= Text.size()) {
    if (memcmp(data_ + pos_, Text.data(), Text.size()) != 0) return false;
    pos_ += Text.size();
    return true;
  }
  for (char C : Text) {
    if (Look() != (unsigned char)C) return false;
    pos_++;
  }
  return true;
}

bool JsonStream::PlainString(std::string &Out) {
  if (Look() != '"') return false;
  pos_++;
  for (;;) {
    size_t Start = PlainRun();
    Out.append(data_ + Start, pos_ - Start);
    int C = Look();
    if (C == '"') {
      pos_++;
      return true;
    }
    if (C < 0x20 || C >= 0x80 || C == '\\') return false; // the end of the text too
  }
}

bool JsonStream::PlainNumber(uint64_t Max, uint64_t &Out) {
  int C = Look();
  uint64_t Value = 0;
  if (C == '"') {
    pos_++;
    if (!Take("0x")) return false;
    int Digits = 0;
    for (C = Look(); (C >= '0' && C <= '9') || (C >= 'A' && C <= 'F'); C = Look(), Digits++) {
      if (Digits == 16 || (Digits == 0 && C == '0')) return false;
      Value = Value << 4 | (uint64_t)(C <= '9' ? C - '0' : C - 'A' + 10);
      pos_++;
    }
    if (C != '"' || Value <= kJsonExactLimit || Value > Max) return false;
    pos_++;
    Out = Value;
    return true;
  }
  if (C == '0') {
    pos_++;
    C = Look();
  } else {
    // Twenty digits may not fit; a number that large is no plain one.
    for (int Digits = 0; C >= '0' && C <= '9'; C = Look(), Digits++) {
      if (Digits == 19) return false;
      Value = Value * 10 + (uint64_t)(C - '0');
      pos_++;
    }
    if (Value == 0) return false; // no digit at all
  }
  if ((C >= '0' && C <= '9') || C == '.' || C == 'e' || C == 'E' || Value > Max || Value > kJsonExactLimit)
    return false;
  Out = Value;
  return true;
}

bool JsonStream::ReadKey(std::string &Out) {
  if (Peek() != '"') return Fail();
  pos_++;
  return ReadString(Out) && Expect(':');
}

// Without recursion, as the JSON library reads: a document nested however
// deep is read, or refused, as it reads it. Open holds the containers not
// closed yet.
bool JsonStream::ReadValue(JsonDoc &Doc) {
  Doc.Clear();
  open_.clear();
  size_t KeyStart = 0, KeyEnd = 0; // the key of the value due, in an object
  for (;;) {
    uint32_t At = (uint32_t)Doc.nodes.size();
    if (!Value(Doc)) return false;
    if (!open_.empty()) {
      JsonNode &Parent = Doc.nodes[open_.back()];
      Parent.count++;
      if (Parent.type == JsonType::Object) {
        Parent.keyBits |= KeyBit(Doc.text.data() + KeyStart, KeyEnd - KeyStart);
        Doc.nodes[At].keyOffset = (uint32_t)KeyStart;
        Doc.nodes[At].keyLength = (uint32_t)(KeyEnd - KeyStart);
      }
    }
    JsonType Type = Doc.nodes[At].type;
    bool Opened = Type == JsonType::Object || Type == JsonType::Array;
    if (Opened) {
      open_.push_back(At);
      if (!Consume(Type == JsonType::Object ? '}' : ']')) {
        if (Type == JsonType::Object && !Key(Doc.text, KeyStart, KeyEnd)) return false;
        continue;
      }
    }
    // The value is complete: close what it completes, up to the next value due.
    for (;;) {
      if (open_.empty()) return true;
      JsonNode &Parent = Doc.nodes[open_.back()];
      bool IsObject = Parent.type == JsonType::Object;
      if (Opened && Parent.count == 0) {
        Opened = false; // closed as it was opened: {} or []
      } else if (Consume(',')) {
        if (IsObject && !Key(Doc.text, KeyStart, KeyEnd)) return false;
        break;
      } else if (!Expect(IsObject ? '}' : ']')) {
        return false;
      }
      Doc.nodes[open_.back()].end = (uint32_t)Doc.nodes.size();
      open_.pop_back();
      Opened = false;
    }
  }
}

bool JsonStream::Key(std::string &Text, size_t &Start, size_t &End) {
  Start = Text.size();
  if (Peek() != '"') return Fail();
  pos_++;
  if (!ReadString(Text) || !Expect(':')) return false;
  End = Text.size();
  return true;
}

bool JsonStream::Literal(const char *Rest) {
  for (; *Rest; Rest++)
    if (Get() != (unsigned char)*Rest) return Fail();
  return true;
}

// One scalar, or the start of a container, as a node of its own.
bool JsonStream::Value(JsonDoc &Doc) {
  int C = Peek();
  uint32_t At = (uint32_t)Doc.nodes.size();
  Doc.nodes.emplace_back();
  JsonNode &Node = Doc.nodes.back();
  Node.end = At + 1;
  switch (C) {
  case '{':
  case '[':
    pos_++;
    Node.type = C == '{' ? JsonType::Object : JsonType::Array;
    return true;
  case '"': {
    pos_++;
    size_t Start = Doc.text.size();
    if (!ReadString(Doc.text)) return false;
    JsonNode &N = Doc.nodes[At];
    N.type = JsonType::String;
    N.textOffset = (uint32_t)Start;
    N.textLength = (uint32_t)(Doc.text.size() - Start);
    return true;
  }
  case 't':
    pos_++;
    Node.type = JsonType::Bool;
    Node.boolean = true;
    return Literal("rue");
  case 'f':
    pos_++;
    Node.type = JsonType::Bool;
    return Literal("alse");
  case 'n': pos_++; return Literal("ull");
  default:
    if (C == '-' || (C >= '0' && C <= '9')) return Number(Node);
    return Fail();
  }
}

// Plain printable ASCII is copied a run at a time; escapes and other bytes
// are read one by one.
bool JsonStream::ReadString(std::string &Out) {
  for (;;) {
    size_t Start = PlainRun();
    Out.append(data_ + Start, pos_ - Start);
    int C = Get();
    if (C == '"') return true;
    if (C == '\\') {
      if (!Escape(Out)) return false;
    } else if (C >= 0x80) {
      if (!Utf8(C, Out)) return false;
    } else if (C >= 0x20) {
      Out += (char)C; // a run cut short by the end of the buffer
    } else {
      return Fail(); // a control character or the end of the text
    }
  }
}

bool JsonStream::CodeUnit(unsigned &Unit) {
  Unit = 0;
  for (int K = 0; K < 4; K++) {
    int C = Get();
    int Digit = C >= '0' && C <= '9'   ? C - '0'
                : C >= 'a' && C <= 'f' ? C - 'a' + 10
                : C >= 'A' && C <= 'F' ? C - 'A' + 10
                                       : -1;
    if (Digit < 0) return Fail();
    Unit = Unit << 4 | (unsigned)Digit;
  }
  return true;
}

bool JsonStream::Escape(std::string &Out) {
  int C = Get();
  switch (C) {
  case '"': Out += '"'; return true;
  case '\\': Out += '\\'; return true;
  case '/': Out += '/'; return true;
  case 'b': Out += '\b'; return true;
  case 'f': Out += '\f'; return true;
  case 'n': Out += '\n'; return true;
  case 'r': Out += '\r'; return true;
  case 't': Out += '\t'; return true;
  case 'u': break;
  default: return Fail();
  }
  unsigned Unit = 0;
  if (!CodeUnit(Unit)) return false;
  if (Unit >= 0xDC00 && Unit <= 0xDFFF) return Fail(); // a low surrogate alone
  if (Unit >= 0xD800 && Unit <= 0xDBFF) {
    unsigned Low = 0;
    if (Get() != '\\' || Get() != 'u' || !CodeUnit(Low)) return Fail();
    if (Low < 0xDC00 || Low > 0xDFFF) return Fail();
    Unit = 0x10000 + ((Unit - 0xD800) << 10) + (Low - 0xDC00);
  }
  PutUtf8(Unit, Out);
  return true;
}

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing above
// U+10FFFF.
bool JsonStream::Utf8(int Lead, std::string &Out) {
  int Follow = 0;
  int Low = 0x80, High = 0xBF; // the range of the first continuation byte
  if (Lead >= 0xC2 && Lead <= 0xDF) {
    Follow = 1;
  } else if (Lead >= 0xE0 && Lead <= 0xEF) {
    Follow = 2;
    if (Lead == 0xE0) Low = 0xA0;
    if (Lead == 0xED) High = 0x9F;
  } else if (Lead >= 0xF0 && Lead <= 0xF4) {
    Follow = 3;
    if (Lead == 0xF0) Low = 0x90;
    if (Lead == 0xF4) High = 0x8F;
  } else {
    return Fail();
  }
  Out += (char)Lead;
  for (int K = 0; K < Follow; K++) {
    int C = Get();
    if (C < (K == 0 ? Low : 0x80) || C > (K == 0 ? High : 0xBF)) return Fail();
    Out += (char)C;
  }
  return true;
}

// The JSON grammar's number; a whole number is Unsigned or Integer when it
// fits, as the JSON library holds it, any other a Float.
bool JsonStream::Number(JsonNode &Node) {
  number_.clear();
  auto Digits = [&]() {
    size_t Before = number_.size();
    for (int C = Look(); C >= '0' && C <= '9'; C = Look()) {
      number_ += (char)C;
      pos_++;
    }
    return number_.size() > Before;
  };
  bool Negative = Look() == '-';
  if (Negative) {
    number_ += '-';
    pos_++;
  }
  if (Look() == '0') {
    number_ += '0';
    pos_++;
  } else if (!Digits()) {
    return Fail();
  }
  bool Whole = true;
  if (Look() == '.') {
    Whole = false;
    number_ += '.';
    pos_++;
    if (!Digits()) return Fail();
  }
  if (Look() == 'e' || Look() == 'E') {
    Whole = false;
    number_ += 'e';
    pos_++;
    if (Look() == '+' || Look() == '-') {
      number_ += (char)Look();
      pos_++;
    }
    if (!Digits()) return Fail();
  }
  // Up to 18 digits always fit, 19 when not negative.
  if (Whole && number_.size() - Negative <= (Negative ? 18u : 19u)) {
    uint64_t V = 0;
    for (size_t K = Negative; K < number_.size(); K++) V = V * 10 + (uint64_t)(number_[K] - '0');
    if (!Negative) {
      Node.type = JsonType::Unsigned;
      Node.number.u = V;
    } else {
      Node.type = JsonType::Integer;
      Node.number.i = -(int64_t)V;
    }
    return true;
  }
  if (Whole) {
    errno = 0;
    char *End = nullptr;
    if (Negative) {
      long long V = strtoll(number_.c_str(), &End, 10);
      if (errno == 0) {
        Node.type = JsonType::Integer;
        Node.number.i = V;
        return true;
      }
    } else {
      unsigned long long V = strtoull(number_.c_str(), &End, 10);
      if (errno == 0) {
        Node.type = JsonType::Unsigned;
        Node.number.u = V;
        return true;
      }
    }
  }
  Node.type = JsonType::Float;
  Node.number.d = strtod(number_.c_str(), nullptr);
  // The JSON library refuses a number too large for a double.
  return isfinite(Node.number.d) || Fail();
}

} // namespace kelsim
