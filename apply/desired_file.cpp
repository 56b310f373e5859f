// SPDX-License-Identifier: MIT
#include "desired_file.h"

#include <string.h>

#include <map>
#include <string_view>

#include "lines/numbers.h"

namespace kelapply {

using kellines::ParseHex;
using kellines::ParseNumber;

namespace {

// Line ends are not listed because ParseDesiredFile has already cut the text at them.
bool IsSpace(char C) { return C == ' ' || C == '\t' || C == '\v' || C == '\f'; }

// The words are views into Text, so they must not outlive it. Runs of white space yield no empty
// words: " 1  2 " gives "1" and "2".
std::vector<std::string_view> SplitWords(std::string_view Text) {
  std::vector<std::string_view> Words;
  size_t I = 0;
  while (I < Text.size()) {
    while (I < Text.size() && IsSpace(Text[I])) I++;
    size_t Start = I;
    while (I < Text.size() && !IsSpace(Text[I])) I++;
    if (I > Start) Words.push_back(Text.substr(Start, I - Start));
  }
  return Words;
}

// The value's words into S; an empty text on failure, else why it failed.
std::string ReadValue(const std::vector<std::string_view> &Words, Setting &S) {
  const std::string &Name = S.name;
  if (Words.empty()) return Name + " has no value";
  for (std::string_view W : Words) {
    uint64_t N = 0;
    switch (S.kind) {
    case Kind::Item:
      if (!ParseNumber(W, N))
        return "'" + std::string(W) + "' is not a number (0x hexadecimal, a leading 0 octal, else decimal)";
      S.value.numbers.push_back(N);
      break;
    case Kind::BootOrder:
      // "1" is refused for its length and "10000" for its range, while "01" and "FFFF" pass.
      if (W.size() < 2 || !ParseHex(W, N) || N > 0xFFFF)
        return "'" + std::string(W) +
               "' is not a boot option number (hexadecimal, two digits or more, up to FFFF, such as 0001)";
      S.value.numbers.push_back(N);
      break;
    // Group names and the language code are kept as written, without a check of their spelling
    // here.
    default: S.value.words.emplace_back(W);
    }
  }
  // The counts are tested after the loop, so a malformed word is reported ahead of an excess of
  // words.
  if (S.kind == Kind::Item && Words.size() > kListLimit) return Name + " has more than 1024 values";
  if (S.kind == Kind::BootOrder && Words.size() > kBootOrderLimit) return "BootOrder has more than 204 entries";
  if (S.kind == Kind::PlatformLang && Words.size() > 1) return "PlatformLang takes one language code";
  if (S.kind == Kind::PlatformLang && Words[0].size() > kLanguageLimit)
    return "the language code is longer than 1023 characters";
  return "";
}

// One line that is neither empty nor a comment.
std::string ReadLine(std::string_view Line, Setting &S) {
  // The caller must pass a line that is not empty, as Line[0] is read unchecked.
  if (IsSpace(Line[0])) return "the line starts with white space; the name must start it";
  size_t NameEnd = 0;
  while (NameEnd < Line.size() && !IsSpace(Line[NameEnd])) NameEnd++;
  S.name = std::string(Line.substr(0, NameEnd));
  // The kind must be set before ReadValue runs, which picks the syntax of the words by it.
  S.kind = KindOf(S.name);
  // KelCfg takes the value from two characters after the name.
  std::string_view Rest = Line.substr(NameEnd);
  // "X = 5" leaves " = 5" and passes; "X  = 5" fails at the second character and "X =5" at the
  // third. A bare "X =" passes here and is then refused for having no value.
  if (Rest.size() < 2 || Rest[0] != ' ' || Rest[1] != '=' || (Rest.size() > 2 && Rest[2] != ' '))
    return "expected 'Name = Value', with one blank on each side of '='";
  std::string_view ValueText = Rest.substr(2);
  // The value ends at the first semicolon, so "X = 1; note" yields the single word "1".
  size_t Semicolon = ValueText.find(';');
  if (Semicolon != std::string_view::npos) ValueText = ValueText.substr(0, Semicolon);
  return ReadValue(SplitWords(ValueText), S);
}

} // namespace

// Reading goes on after a bad line so that one run reports every problem. Out may therefore hold
// settings even when the result is false, and errors already in Errors make it false too.
bool ParseDesiredFile(const std::string &Path, const std::string &Text, std::vector<Setting> &Out,
                      std::vector<std::string> &Errors) {
  std::map<std::string, unsigned> Seen;
  unsigned LineNumber = 0;
  size_t Start = 0;
  while (Start < Text.size()) {
    LineNumber++;
    size_t End = Text.find_first_of("\r\n", Start);
    std::string Where = Path + ":" + std::to_string(LineNumber) + ": ";
    std::string_view Line(Text.data() + Start, (End == std::string::npos ? Text.size() : End) - Start);
    size_t Next = End == std::string::npos ? Text.size() : End + 1;
    // CR LF counts as one line end, which keeps the reported line numbers right; a lone CR or LF
    // also ends a line.
    if (End != std::string::npos && Text[End] == '\r' && Next < Text.size() && Text[Next] == '\n') Next++;
    Start = Next;

    bool Blank = SplitWords(Line).empty();
    // White space after the last line end is harmless, but an unterminated comment is an error
    // like any other text.
    if (End == std::string::npos && !Blank) {
      Errors.push_back(Where + "the last line has no line end (KelCfg ignores such a line)");
      break;
    }
    // The length and NUL tests come before comments are skipped, so they apply to comment lines as
    // well.
    if (Line.size() > kLineLimit) {
      Errors.push_back(Where + "the line is longer than 65536 characters");
      continue;
    }
    if (memchr(Line.data(), '\0', Line.size()) != nullptr) {
      Errors.push_back(Where + "the line holds a NUL byte");
      continue;
    }
    // Testing Blank first keeps Line[0] from being read on an empty line.
    if (Blank || Line[0] == ';') continue;
    Setting S;
    S.line = LineNumber;
    std::string Problem = ReadLine(Line, S);
    if (!Problem.empty()) {
      Errors.push_back(Where + Problem);
      continue;
    }
    // emplace leaves an existing entry alone, so a third setting of a name still cites the first
    // line. A line that failed above is not recorded and causes no duplicate error.
    auto [It, New] = Seen.emplace(S.name, LineNumber);
    if (!New) {
      Errors.push_back(Where + S.name + " is already set on line " + std::to_string(It->second));
      continue;
    }
    Out.push_back(std::move(S));
  }
  return Errors.empty();
}

} // namespace kelapply
