// SPDX-License-Identifier: MIT
#include "kelcfg_messages.h"

#include <algorithm>

#include "lines/pieces.h"

namespace kelapply {

namespace {

bool Holds(const std::vector<std::string> &Names, const std::string &Name) {
  return std::find(Names.begin(), Names.end(), Name) != Names.end();
}

// "BootOrder cannot be read: the firmware has no such variable"; a read the
// firmware refused ends "... refused to read it" and is no absence.
bool AbsentName(const std::string &Line, std::string &Name) {
  static const std::string Absent = " cannot be read: the firmware has no such variable";
  // The "<=" also refuses a line that has the ending but no name before it.
  if (Line.size() <= Absent.size() || Line.compare(Line.size() - Absent.size(), Absent.size(), Absent) != 0)
    return false;
  Name = Line.substr(0, Line.size() - Absent.size());
  return true;
}

} // namespace

bool OnlyAbsentVariables(const std::string &Output, const std::vector<std::string> &Items,
                         const std::vector<std::string> &Specials, std::set<std::string> &Absent) {
  Absent.clear();
  for (std::string_view View : kellines::Pieces(Output, '\n')) {
    const std::string Line(View);
    std::string Name;
    if (Line.empty() || Line == "KelCfg process Failed!" || Line == "GetVariableValueGroup failed") continue;
    // The ending is 10 characters long, so "Foo not found" leaves "Foo", which must be a requested
    // item. Such lines are tolerated but do not make the result true by themselves.
    if (Line.size() > 10 && Line.compare(Line.size() - 10, 10, " not found") == 0 &&
        Holds(Items, Line.substr(0, Line.size() - 10)))
      continue;
    if (AbsentName(Line, Name) && Holds(Specials, Name)) {
      Absent.insert(Name);
      continue;
    }
    // One unrecognised line decides the result, even after absences were found; Absent may then be
    // partly filled.
    return false;
  }
  // At least one absent variable is required, so empty output gives false.
  return !Absent.empty();
}

// The exit status alone is not enough; the message must also be there, at the end of a line.
bool SentNothing(int Status, const std::string &Output) {
  return Status == 75 && Output.find("; nothing was sent to the firmware\n") != std::string::npos;
}

// The message must fill a whole line, either the first or one after a line end.
bool NoFirmwareService(int Status, const std::string &Output) {
  return Status == 14 && (Output.rfind("Not Found Smbios Keltool table\n", 0) == 0 ||
                          Output.find("\nNot Found Smbios Keltool table\n") != std::string::npos);
}

} // namespace kelapply
