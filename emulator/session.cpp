// SPDX-License-Identifier: MIT
#include "session.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine_codec.h"
#include "machine_faults.h"
#include "machine_save.h"
#include "smbios_image.h"
#include "smbios_structures.h"
#include "smi.h"

namespace kelsim {

// Lays out one run of the emulated machine and answers the software SMIs raised on it. Start puts
// the SMBIOS table, its entry points and a zeroed mailbox into a memory file, then writes the
// systab text and settles the run lock's path. The mailbox is a shared mapping of that same file,
// so what a tool writes through its own mapping is what RaiseSmi reads, and the answer goes back
// the same way. Finish releases everything and also runs from the destructor.
Session *gSession = nullptr;

namespace {

// The 32-bit entry point takes 31 bytes, so from 0x18 it ends before 0x37 and leaves the 64-bit
// one at 0x40 untouched.
constexpr uint64_t kEntryPoint32Offset = 0x18; // deliberately not page-aligned
constexpr uint64_t kEntryPoint64Offset = 0x40;
constexpr uint64_t kTableOffset = 0x1020;
static_assert(kTableOffset + kMaxSmbiosStructures <= kRegionSize, "a server's own table fits the SMBIOS region");
constexpr uint64_t kLegacyAnchor = 0xF5A40; // 16-byte aligned, as the scan expects
constexpr uint64_t kPage = 4096;

// A short write counts as a failure too. pwrite leaves the descriptor's file offset where it was.
bool WriteAt(int Fd, uint64_t Address, const std::vector<uint8_t> &Bytes, std::string &Error) {
  if (pwrite(Fd, Bytes.data(), Bytes.size(), (off_t)Address) != (ssize_t)Bytes.size()) {
    Error = std::string("cannot write the emulated physical memory: ") + strerror(errno);
    return false;
  }
  return true;
}

// The run's files live in memory only, so nothing is left behind however the
// run ends (a Ctrl-C at a password prompt included). They are reached by a
// path, /proc/PID/fd/N, which the tool under `exec` can open as well.
int CreateMemoryFile(const char *Name, std::string &Path, std::string &Error) {
  int Fd = memfd_create(Name, MFD_CLOEXEC);
  if (Fd < 0) {
    Error = std::string("cannot create the emulated ") + Name + ": " + strerror(errno);
    return -1;
  }
  // The path names this process and works only while Fd stays open here. A child gets no copy of
  // Fd across exec, so it has to use the path.
  Path = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(Fd);
  return Fd;
}

} // namespace

Session::~Session() { Finish(); }

// Only a pointer to M is kept, so M must outlive the session. A failure leaves what was already
// opened in place for Finish to release.
bool Session::Start(Machine &M, const std::string &TracePath, std::string &Error) {
  machine_ = &M;
  if (!TracePath.empty()) {
    // Append mode keeps the lines of earlier runs in the same trace file.
    trace_ = fopen(TracePath.c_str(), "a");
    if (trace_ == nullptr) {
      Error = "cannot open the trace file " + TracePath + ": " + strerror(errno);
      return false;
    }
  }
  // The order matters: WriteSystabFiles prints entryPointAddress_, which LayOutMemory sets.
  return LayOutMemory(Error) && WriteSystabFiles(Error) && OpenRunLock(Error);
}

bool Session::LayOutMemory(std::string &Error) {
  const Firmware &F = machine_->firmware;
  MemoryPlan Plan;
  std::string Path, Problem;
  if (!PlanMemory(F, Plan, Path, Problem)) {
    Error = Path + ": " + Problem;
    return false;
  }
  uint64_t Region = Plan.region;
  uint16_t Count = CountSmbiosStructures(F);
  smbiosTable_ = machine_->smbiosStructures ? ServedSmbiosStructures(*machine_, Count) : BuildSmbiosTable(F);
  smbiosCount_ = Count;
  const std::vector<uint8_t> &Table = smbiosTable_;
  tableAddress_ = Region + kTableOffset;
  tableLength_ = (uint32_t)Table.size();
  std::vector<uint8_t> EntryPoint32 =
      BuildEntryPoint32(tableAddress_, tableLength_, Count, LargestSmbiosStructure(Table));

  memoryFd_ = CreateMemoryFile("physical memory", memoryPath_, Error);
  if (memoryFd_ < 0) return false;
  struct stat Memory;
  if (fstat(memoryFd_, &Memory) != 0) {
    Error = std::string("cannot find the emulated physical memory: ") + strerror(errno);
    return false;
  }
  // Device and inode identify the file whichever path or descriptor it is later reached by.
  memoryDev_ = Memory.st_dev;
  memoryIno_ = Memory.st_ino;
  // Sizing comes before the mailbox is mapped, since touching a mapped page past the end of a file
  // raises SIGBUS. The bytes added read as zeros.
  if (ftruncate(memoryFd_, (off_t)Plan.size) != 0) {
    Error = std::string("cannot size the emulated physical memory: ") + strerror(errno);
    return false;
  }
  if (!WriteAt(memoryFd_, tableAddress_, Table, Error)) return false;

  // Each way of publishing SMBIOS gets its own anchor: the systab kinds get both entry points
  // inside the region, the legacy kinds a single one at the fixed low address.
  switch (F.smbiosEntry) {
  case SmbiosEntry::Systab:
  case SmbiosEntry::ProcSystab:
    entryPointAddress_ = Region + kEntryPoint32Offset;
    if (!WriteAt(memoryFd_, entryPointAddress_, EntryPoint32, Error) ||
        !WriteAt(memoryFd_, Region + kEntryPoint64Offset, BuildEntryPoint64(tableAddress_, tableLength_), Error))
      return false;
    break;
  case SmbiosEntry::Legacy:
    entryPointAddress_ = kLegacyAnchor;
    if (!WriteAt(memoryFd_, kLegacyAnchor, EntryPoint32, Error)) return false;
    break;
  case SmbiosEntry::Legacy64:
    entryPointAddress_ = kLegacyAnchor;
    if (!WriteAt(memoryFd_, kLegacyAnchor, BuildEntryPoint64(tableAddress_, tableLength_), Error)) return false;
    break;
  case SmbiosEntry::Dmi:
    entryPointAddress_ = kLegacyAnchor;
    if (!WriteAt(memoryFd_, kLegacyAnchor, BuildDmiEntryPoint(tableAddress_, tableLength_, Count), Error))
      return false;
    break;
  // The table is still in memory, but no entry point leads to it, and entryPointAddress_ keeps its
  // value, 0 in a fresh session.
  case SmbiosEntry::None: break;
  }

  // The firmware's view of the mailbox: one record at the advertised address,
  // all zeros but for its own Tag and Version.
  uint64_t PageBase = F.mailboxAddress & ~(kPage - 1);
  // mmap takes only page-aligned offsets, so the mapping starts at the page below the mailbox. For
  // a mailbox at 0x12345018, PageBase is 0x12345000 and the length is 0x18 plus the record's size.
  mailboxMappingLength_ = (F.mailboxAddress - PageBase) + sizeof(SMI_FLASH_DATA);
  mailboxMapping_ =
      mmap(nullptr, mailboxMappingLength_, PROT_READ | PROT_WRITE, MAP_SHARED, memoryFd_, (off_t)PageBase);
  if (mailboxMapping_ == MAP_FAILED) {
    mailboxMapping_ = nullptr;
    Error = std::string("cannot map the emulated mailbox: ") + strerror(errno);
    return false;
  }
  mailbox_ = (SMI_FLASH_DATA *)((uint8_t *)mailboxMapping_ + (F.mailboxAddress - PageBase));
  memset(mailbox_, 0, sizeof *mailbox_);
  mailbox_->Tag = kMailboxTag;
  mailbox_->Version = kMailboxVersion;
  return true;
}

bool Session::WriteSystabFiles(std::string &Error) {
  const Firmware &F = machine_->firmware;
  bool Efi = F.smbiosEntry == SmbiosEntry::Systab || F.smbiosEntry == SmbiosEntry::ProcSystab;
  std::string Text;
  // The machine's own text wins, even where the entry point kind would otherwise give no systab
  // file.
  if (F.systabText) {
    Text = ExpandSystabText(*F.systabText, entryPointAddress_);
  } else if (Efi) {
    // Going back to the region's start finds the second entry point: with the region at 0xE0000,
    // 0xE0018 - 0x18 + 0x40 gives 0xE0040.
    Text = DefaultSystabText(entryPointAddress_, entryPointAddress_ - kEntryPoint32Offset + kEntryPoint64Offset);
  } else {
    return true;
  }
  // Only one of the two paths is filled in and the other stays empty. Custom text for a legacy
  // kind goes to the sysfs one.
  std::string &Path = F.smbiosEntry == SmbiosEntry::ProcSystab ? procSystabPath_ : sysfsSystabPath_;
  systabFd_ = CreateMemoryFile("systab", Path, Error);
  if (systabFd_ < 0) return false;
  // This leaves the descriptor's offset at the end, but opening the /proc path makes a new open
  // file that reads from the start.
  if (write(systabFd_, Text.data(), Text.size()) != (ssize_t)Text.size()) {
    Error = std::string("cannot write the emulated systab file: ") + strerror(errno);
    return false;
  }
  return true;
}

// Beside the machine file the stand-in is a plain file that the tool creates
// and opens as it does the real one, refusals included; a machine built in
// memory gets one in memory.
bool Session::OpenRunLock(std::string &Error) {
  if (!machine_->file.empty()) {
    std::string Target;
    if (!ResolveMachineLinks(machine_->file, Target, Error)) return false;
    // The name is built from the resolved Target, not from the path as given. Nothing is opened
    // here, so runLockFd_ stays -1 and Finish has no lock file to close.
    runLockPath_ = Target + ".kelcfg.lock";
    return true;
  }
  runLockFd_ = CreateMemoryFile("KelCfg run lock", runLockPath_, Error);
  return runLockFd_ >= 0;
}

// May run more than once, as each handle is reset once released. With mailbox_ null, a later
// RaiseSmi counts as not served. The SMBIOS table and the change count stay readable.
void Session::Finish() {
  if (mailboxMapping_ != nullptr) {
    munmap(mailboxMapping_, mailboxMappingLength_);
    mailboxMapping_ = nullptr;
    mailbox_ = nullptr;
  }
  for (int *Fd : {&memoryFd_, &systabFd_, &runLockFd_}) {
    if (*Fd >= 0) close(*Fd);
    *Fd = -1;
  }
  if (trace_ != nullptr) {
    fclose(trace_);
    trace_ = nullptr;
  }
  memoryPath_.clear();
  sysfsSystabPath_.clear();
  procSystabPath_.clear();
  runLockPath_.clear();
}

// Writes one JSON object per line and flushes it at once, so the lines so far survive if the
// process is killed.
void Session::Trace(const nlohmann::ordered_json &Entry) {
  if (trace_ == nullptr) return;
  std::string Line = Entry.dump() + "\n";
  fwrite(Line.data(), 1, Line.size(), trace_);
  fflush(trace_);
}

// Shares seq_ with RaiseSmi, so the numbers put SMIs and other changes in one order. Fields should
// not hold "seq" or "process", as a repeated key replaces the value set here.
void Session::TraceChange(uint32_t Process, const nlohmann::ordered_json &Fields) {
  nlohmann::ordered_json Entry;
  Entry["seq"] = ++seq_;
  if (Process != 0) Entry["process"] = Process;
  for (auto It = Fields.begin(); It != Fields.end(); ++It) Entry[It.key()] = It.value();
  Trace(Entry);
}

// The whole of EAX must equal the service number: a matching low byte with other bits set above it
// is not served.
bool Session::Served(uint16_t Port, uint32_t Eax, uint32_t Ebx) const {
  const Firmware &F = machine_->firmware;
  return Port == (uint16_t)(F.swSmiPort & 0xFFFF) && (Eax & 0xFF) == SW_SMI_SERVICE && Eax == SW_SMI_SERVICE &&
         Ebx == F.mailboxAddress;
}

void Session::RaiseSmi(uint16_t Port, uint32_t Eax, uint32_t Ebx, uint32_t Process) {
  nlohmann::ordered_json Entry;
  Entry["seq"] = ++seq_;
  if (Process != 0) Entry["process"] = Process;
  // A request that is not served leaves the mailbox and requestCount untouched, but still uses up
  // a sequence number.
  if (mailbox_ == nullptr || !Served(Port, Eax, Ebx)) {
    Entry["served"] = false;
    Entry["port"] = HexNumber(Port);
    Entry["service"] = HexNumber(Eax);
    Entry["address"] = HexNumber(Ebx);
    Trace(Entry);
    return;
  }
  SMI_FLASH_DATA &Mailbox = *mailbox_;
  // The record is packed and may sit at any address: copy its fields.
  uint32_t Sub = Mailbox.SubFunction, Offset = Mailbox.Offset, Size = Mailbox.Size;
  Entry["sub"] = Sub;
  Entry["offset"] = Offset;
  Entry["size"] = Size;

  // The count goes up before the lookup, fault or not, so the first request of a sub-function is
  // number 1.
  const Fault *Injected = ActiveFault(*machine_, Sub, ++requestCount[Sub]);
  if (Injected == nullptr || ServiceAnswersUnder(*Injected)) {
    SmiRequest Request{*this, *machine_, Mailbox, Entry};
    ServeRequest(Request);
  } else {
    TraceRequest(Mailbox, Entry);
  }
  // The fault comes after the service so that it can override the answer, and the hook comes after
  // both. ReturnCode is read last, so the trace shows the value the tool will find.
  if (Injected != nullptr) ApplyFault(*Injected, Mailbox);
  if (answerHook) answerHook(Mailbox);
  Entry["rc"] = HexNumber(Mailbox.ReturnCode);
  if (Injected != nullptr) Entry["fault"] = true;
  Trace(Entry);
}

} // namespace kelsim
