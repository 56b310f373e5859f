// SPDX-License-Identifier: MIT
// The lines KelCfg prints for its special names (-r, -dump, the batch
// read): the boot order "BootOrder = 0003 0001" (no ';') with a description
// line ";Boot0003 = TEXT" per listed entry, a group order
// "UefiBootGroupOrder = HDD ODD;", and the language
// "PlatformLang = en-US;(en-US;fr-FR)", which a dump prints in two parts, of
// which either is missing when its variable cannot be read.
#ifndef KEL_LINES_VARIABLE_LINES_H
#define KEL_LINES_VARIABLE_LINES_H

#include <stddef.h>

#include <string>
#include <string_view>
#include <vector>

#include "found.h"

namespace kellines {

// The entries of a boot order line; false when Line is not one.
bool ReadBootOrderLine(std::string_view Line, std::vector<unsigned> &Entries);
// The description of entry Number; false when Line is not its line.
bool ReadBootDescription(std::string_view Line, unsigned Number, std::string_view &Description);
// The description KelCfg shows for an entry whose boot option does not exist.
constexpr std::string_view kNoSuchBootOption = "(no such boot option)";

struct GroupOrderLine {
  bool legacy = false;
  const char *name = nullptr;    // UefiBootGroupOrder or LegacyBootGroupOrder
  std::vector<size_t> positions; // in the boot group table
};

// No when Line is not a group order line ending in ';'; Bad when a name is
// not a boot group's.
Found ReadGroupOrderLine(std::string_view Line, GroupOrderLine &Out, std::string &Problem);

struct LanguageLine {
  bool hasLanguage = false; // "PlatformLang = CODE;(" was printed
  std::string_view language;
  bool hasCodes = false; // "CODES)" was printed
  std::string_view codes;
};

// The line, whole or in either part. The offered codes alone count only
// when they look like codes (letters, digits, '-' and ';'); that either
// part is missing only happens on a dump's last line is the caller's to
// judge.
Found ReadLanguageLine(std::string_view Line, LanguageLine &Out, std::string &Problem);
// The codes of a PlatformLangCodes text, split at every ';'.
std::vector<std::string_view> LanguageCodes(std::string_view Codes);

} // namespace kellines

#endif
