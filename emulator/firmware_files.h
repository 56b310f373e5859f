// SPDX-License-Identifier: MIT
// What the machine serves at the firmware's paths of a Linux system, for the
// programs `kelsim exec` runs: its variables as efivarfs, its SMBIOS as the
// kernel's dmi tables and dmi id files, and nothing of the host's beside
// them. The files are laid out in a private directory of the run, so that a
// traced program reads, lists and stats them with its own system calls once
// its path is pointed there; a change of a variable goes through the
// firmware's SetVariable (efivarfs.cpp) and the files follow the store.
#ifndef KELSIM_FIRMWARE_FILES_H
#define KELSIM_FIRMWARE_FILES_H

#include <stdint.h>
#include <sys/types.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "session.h"

namespace kelsim {

constexpr char kEfivarsPath[] = "/sys/firmware/efi/efivars";
constexpr uint32_t kEfivarfsMagic = 0xde5e81e4;
constexpr uint32_t kSysfsMagic = 0x62656572;
constexpr uint32_t kProcMagic = 0x9fa0;

class FirmwareFiles {
public:
  enum class Kind { NotOurs, Missing, Directory, File, Link };
  struct Entry {
    Kind kind = Kind::NotOurs;
    mode_t mode = 0;
    std::string target; // a link's text
  };

  explicit FirmwareFiles(Session &S) : session_(S) {}
  FirmwareFiles(const FirmwareFiles &) = delete;
  FirmwareFiles &operator=(const FirmwareFiles &) = delete;
  ~FirmwareFiles() { Remove(); }

  // Lays the files out in a new directory under TMPDIR (or /tmp), mode 0700.
  bool Start(std::string &Error);
  // Removes the directory and everything in it.
  void Remove();

  // Whether a path (absolute, without "." or ".." or links) is one of the
  // firmware's: at or under /sys/firmware, /sys/class/dmi,
  // /sys/devices/virtual/dmi or /proc/efi, or /dev/port, /dev/nvram,
  // /dev/kmem. Only what the machine serves of them exists.
  static bool Guarded(const std::string &Path);
  // What the machine serves at Path; NotOurs outside the firmware's paths.
  Entry Lookup(const std::string &Path);
  // Where the served Path lies in the run's directory.
  std::string HostPath(const std::string &Path) const { return root_ + Path; }
  // The firmware's path of a path inside the run's directory; false for any
  // other path.
  bool FromHostPath(const std::string &Host, std::string &Path) const;
  // The names in a served directory, in the order its listing gives them:
  // the store's order in the efivars directory, by name elsewhere; each
  // with its type as getdents64 gives it (DT_DIR, DT_REG, DT_LNK).
  std::vector<std::pair<std::string, unsigned char>> List(const std::string &Dir);
  // The filesystem magic statfs gives for a served path.
  static uint32_t FilesystemMagic(const std::string &Path);

  // --- efivarfs (efivarfs.cpp) ---
  // Whether Path lies in the efivars directory.
  static bool InEfivars(const std::string &Path);
  // "Name-guid" of a path in the efivars directory; false for any other.
  static bool EfivarName(const std::string &Path, std::string &Name, EFI_GUID &Guid);
  // A name efivarfs accepts for a new file: a name, '-' and a GUID.
  static bool ValidEfivarName(const std::string &FileName);
  // Whether the file is immutable now: efivarfs makes the files of the
  // variables it does not know immutable, until FS_IOC_SETFLAGS clears it.
  bool Immutable(const std::string &Path) const;
  void SetImmutable(const std::string &Path, bool On);
  // A write of Bytes (attributes, then data) to the file at Path: Count, or
  // -errno as efivarfs answers. Process names the writer in the trace.
  long long WriteVariable(uint32_t Process, const std::string &Path, const std::vector<uint8_t> &Bytes);
  // An unlink of the file at Path: 0 when the file goes, or -errno.
  int DeleteVariable(uint32_t Process, const std::string &Path);

private:
  struct Node {
    Kind kind;
    mode_t mode;
    std::string content; // a file's bytes, a link's text
  };
  using Tree = std::map<std::string, Node>;
  void AddStatic(Tree &T);
  void AddEfivars(Tree &T);
  // Brings the files in line with the machine when it changed.
  void Sync();
  bool Write(const std::string &Path, const Node &N);

  Session &session_;
  std::string root_;
  Tree tree_;
  uint64_t syncedChanges_ = ~0ull;
  std::set<std::string> mutable_;   // immutable-by-default files made mutable
  std::set<std::string> immutable_; // mutable-by-default files made immutable
};

} // namespace kelsim

#endif
