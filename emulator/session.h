// SPDX-License-Identifier: MIT
// One run of the emulated machine: the physical memory and systab files the
// tool's platform calls reach, the firmware's per-run state, and the trace.
// session.cpp lays the run out and serves the SMI; platform_calls.cpp
// answers the platform calls, catalogue_areas.cpp the catalogue areas.
#ifndef KELSIM_SESSION_H
#define KELSIM_SESSION_H

#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "KelSmiFlashInfo.h"
#include "baselibs.h"
#include "machine.h"
#include "memory_layout.h"

namespace kelsim {

constexpr uint32_t kMailboxTag = 0x4D534B24; // "$KSM"
constexpr uint32_t kMailboxVersion = 1;

// What an open of a path comes to on the emulated machine.
struct SystemPath {
  enum Kind { NotOurs, Redirected, Failed } kind = NotOurs;
  std::string file;  // Redirected: the run's file that stands in for the path
  int dropFlags = 0; // Redirected: open flags the file is opened without
  int error = 0;     // Failed: the errno the open fails with
};

class Session {
public:
  Session() = default;
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;
  ~Session();

  // Lays out physical memory and the systab files of machine M in memory
  // files. TracePath may be empty for no trace.
  bool Start(Machine &M, const std::string &TracePath, std::string &Error);
  // Releases the run's files; the machine keeps what the firmware changed.
  void Finish();

  Machine &machine() { return *machine_; }
  const std::string &MemoryPath() const { return memoryPath_; }
  // Physical address and length of the SMBIOS structure table.
  uint64_t TableAddress() const { return tableAddress_; }
  uint32_t TableLength() const { return tableLength_; }
  // The SMBIOS structure table laid out in memory (a twin's imported one, or
  // kelsim's own), and how many structures it holds.
  const std::vector<uint8_t> &SmbiosTable() const { return smbiosTable_; }
  uint16_t SmbiosCount() const { return smbiosCount_; }

  // Serves one software SMI raised with Port, EAX and EBX as given. Process,
  // when not 0, names the traced process that raised it in the trace.
  void RaiseSmi(uint16_t Port, uint32_t Eax, uint32_t Ebx, uint32_t Process = 0);
  // Numbers the processes of `kelsim exec` in the order of their first
  // request, so that a trace reads the same in every run.
  uint32_t NextProcessNumber() { return ++processes_; }

  // Set by a service that changed the machine, so that it is saved.
  void MarkModified() {
    modified_ = true;
    changes_++;
  }
  bool Modified() const { return modified_; }
  // Counts the changes, so that what `exec` serves from the machine follows
  // every one, whichever way it came.
  uint64_t Changes() const { return changes_; }
  // Traces a change that reached the firmware otherwise than by an SMI:
  // "seq", "process" (when not 0), then Fields.
  void TraceChange(uint32_t Process, const nlohmann::ordered_json &Fields);

  // Catalogue area bytes for FD_AREA_TYPE 14, 16, 17 and 23, built from the
  // items or taken from the overrides; null when the area's size query fails.
  const std::vector<uint8_t> *CatalogueArea(uint32_t Type);

  // --- the tool's platform calls, as the machine answers them ---
  // The same decisions serve the tool inside kelsim (platform_emu.cpp) and
  // a program under ptrace (kelsim exec); each side only carries them out.

  // The system paths reach the run's files, or fail as the machine's
  // platform faults say; any other path is NotOurs.
  SystemPath ResolveSystemPath(const std::string &Path);
  // A mapping of Length bytes at Offset of File (as stat describes it): 0
  // when it may go ahead, or the errno it fails with. Physical memory is a
  // strict /dev/mem: a mapping that reaches past its end fails, where a
  // plain file would map and fault on the first touch.
  int MapFile(const struct stat &File, uint64_t Offset, uint64_t Length);
  // ioperm: 0, or the errno it fails with. The permission is only recorded:
  // the real call would reach the machine's real ports.
  int SetPortPermission(uint64_t From, uint64_t Num, bool On);
  // Whether a write of Width bytes to Port has permission, as the processor
  // checks it: every port it touches.
  bool PortPermitted(uint32_t Port, unsigned Width) const;
  bool AnyPortPermitted() const { return !permittedPorts_.empty(); }
  // Whether File is the run lock's stand-in: MACHINE.kelcfg.lock beside the
  // machine file, so that a test or a user can hold it and runs on other
  // machines never meet it; one in memory for a machine built in memory.
  // The tool creates it as it does the real one.
  bool IsRunLock(const struct stat &File) const;
  // How long a pause of the tool between two attempts at the run lock
  // lasts here: as asked, or shorter by the machine's lockWaitSeconds.
  uint64_t LockPauseNanoseconds(uint64_t Asked) const;
  // The conventions a traced program may make system calls by. Empty when a
  // call goes on; otherwise what the program did, for the message that it
  // was ended. Only the native calls are emulated: the paths, mappings and
  // ports of the others would reach the real machine; of the native ones,
  // those that could reach it past the paths kelsim resolves (io_uring,
  // file handles, mounts, chroot, setns, ptrace, modules) are not made.
  enum class SyscallAbi { Native, I386, X32 };
  std::string RefusedSyscall(SyscallAbi Abi, uint64_t Number) const;

  // --- firmware state of one run, owned by the services ---
  // Requests counted per sub-function, for the faults.
  std::map<uint32_t, uint32_t> requestCount;
  // The current password was proved in this run (sub-function 22).
  bool passwordProved = false;
  // The last get-one answer, so that a repeat of it reads the next element.
  struct {
    bool valid = false;
    size_t item = 0;
    uint32_t next = 0;
    UPDATE_VALUE_PARAMETER answer{};
  } orderedGet;
  // The ordered list that a run of set-one requests is filling, one element
  // per request.
  struct {
    bool valid = false;
    size_t item = 0;
    uint32_t next = 0;
  } orderedSet;
  // Set-many and get-many arrays spread over several requests.
  struct {
    uint32_t open = 0;        // the sub-function whose array may go on (Offset 1)
    std::string lastName;     // the item of the array's last record so far
    uint32_t lastElement = 0; // and its element, for lists spread over records
  } arrays;
  // The first item of each name, built on the run's first lookup.
  std::unordered_map<std::string, size_t> itemByName;

  // --- what the tool holds, as the tests look at it after a run in this
  // process (kelsim run and the in-process harnesses) ---
  // What the tool still held as it gave up its port permission: the channel
  // closes with the mailbox unmapped and the port dropped before the run
  // lock goes, so that the next run never meets them.
  struct PortRelease {
    bool lockHeld = false;       // the run lock was still the tool's
    std::string lockText;        // what the lock file said meanwhile
    unsigned memoryMappings = 0; // the tool's mappings of physical memory still there
  };
  std::vector<PortRelease> portReleases;
  // The tool's pauses at the run lock, in all, as they were served.
  uint64_t lockPausedNanoseconds = 0;
  // Whether a descriptor other than the session's own holds the run lock: a
  // fresh open of it cannot take it.
  bool RunLockHeld() const;
  // The run lock file's text; empty where it has none.
  std::string RunLockText() const;
  // Called by the tool's side of the seam as a port permission is dropped.
  void NotePortRelease();

  // For the fuzz targets only: sees every answer the firmware gave before the
  // tool reads it, and may turn it into one that no firmware would give.
  // Empty in every run of kelsim.
  std::function<void(SMI_FLASH_DATA &Mailbox)> answerHook;

private:
  bool LayOutMemory(std::string &Error);
  bool WriteSystabFiles(std::string &Error);
  bool OpenRunLock(std::string &Error);
  void Trace(const nlohmann::ordered_json &Entry);
  bool Served(uint16_t Port, uint32_t Eax, uint32_t Ebx) const;

  Machine *machine_ = nullptr;
  std::string memoryPath_;
  std::string sysfsSystabPath_;
  std::string procSystabPath_;
  int memoryFd_ = -1;
  dev_t memoryDev_ = 0;
  ino_t memoryIno_ = 0;
  uint32_t devMemOpens_ = 0;
  uint32_t devMemMaps_ = 0;
  std::set<uint16_t> permittedPorts_;
  int systabFd_ = -1;
  std::string runLockPath_;
  int runLockFd_ = -1; // the lock in memory
  uint32_t processes_ = 0;
  SMI_FLASH_DATA *mailbox_ = nullptr;
  void *mailboxMapping_ = nullptr;
  size_t mailboxMappingLength_ = 0;
  uint64_t tableAddress_ = 0;
  uint32_t tableLength_ = 0;
  std::vector<uint8_t> smbiosTable_;
  uint16_t smbiosCount_ = 0;
  uint64_t entryPointAddress_ = 0;
  FILE *trace_ = nullptr;
  uint64_t seq_ = 0;
  bool modified_ = false;
  uint64_t changes_ = 0;
  bool areasBuilt_ = false;
  std::vector<uint8_t> areas_[4];
  bool areaFails_[4] = {false, false, false, false};
};

// The session that the emulator's side of the platform seam serves.
extern Session *gSession;

} // namespace kelsim

#endif
