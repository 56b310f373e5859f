// SPDX-License-Identifier: MIT
// The whole of kelsim import, in memory: the twin of a server from its dump
// and, when given, its efivars copy and its SMBIOS dump. cmd_import.cpp
// reads the files and writes the machine; the fuzz target drives this.
#ifndef KELSIM_TWIN_IMPORT_H
#define KELSIM_TWIN_IMPORT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "dump_cursor.h"
#include "emulator/machine.h"
#include "import_efivars.h"

namespace kelsim {

struct TwinSources {
  std::string dumpName;
  DumpText *dump = nullptr; // read by MakeTwin
  std::string efivarsName;  // "" when not given
  std::vector<EfivarsEntry> efivars;
  std::string smbiosName; // "" when not given
  std::vector<uint8_t> smbios;
  // Keep the copy's variables where the dump disagrees with them.
  bool force = false;
  std::string machinePath; // for the messages
};

// False when no twin can be made. Lines are kelsim's messages (without
// "kelsim: "), on failure and on success alike (what --force kept).
bool MakeTwin(const TwinSources &S, Machine &Twin, std::vector<std::string> &Lines);

} // namespace kelsim

#endif
