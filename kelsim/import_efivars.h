// SPDX-License-Identifier: MIT
// kelsim import --efivars: a copy of a server's /sys/firmware/efi/efivars,
// a directory made with `cp -r` or a tar archive of it, read into the
// variables of its twin.
#ifndef KELSIM_IMPORT_EFIVARS_H
#define KELSIM_IMPORT_EFIVARS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "emulator/machine.h"

namespace kelsim {

// A variable's data as a firmware's variable store holds it at most.
constexpr size_t kMaxImportedVariableBytes = 64u << 10;
// All of a copy, so that a hostile one cannot take the machine's memory.
constexpr size_t kMaxEfivarsCopyBytes = 64u << 20;

// One file of the copy: its path in the copy, its bytes.
struct EfivarsEntry {
  std::string path;
  std::vector<uint8_t> bytes;
};

// What is wrong, and with which entry of the copy ("" for the copy itself).
struct CopyProblem {
  std::string entry;
  std::string problem;
};

// The regular files of Dir (a `cp -r` copy), in name order.
bool ReadEfivarsDirectory(const std::string &Dir, std::vector<EfivarsEntry> &Out, CopyProblem &Problem);
// The files of a tar archive (ustar, pax and GNU long names), in archive
// order; directories are left out.
bool ReadEfivarsTar(const std::vector<uint8_t> &Archive, std::vector<EfivarsEntry> &Out, CopyProblem &Problem);
// Each entry as the variable efivarfs shows it (file Name-GUID, 4 bytes of
// attributes, the data), in name order.
bool EfivarsToVariables(const std::vector<EfivarsEntry> &Entries, std::vector<Variable> &Out, CopyProblem &Problem);

} // namespace kelsim

#endif
