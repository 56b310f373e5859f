// SPDX-License-Identifier: MIT
#include "fuzz_run.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <set>

#include "KelCfg/channel.h"
#include "emulator/machine_file.h"
#include "profiles/profile_builder.h"
#include "profiles/profiles.h"
#include "kelsim/run_kelcfg.h"
#include "KelCfg/special_names.h"

namespace kelfuzz {

// Runs KelCfg inside the fuzzing process on emulated machines and turns input bytes into the
// values, files and machines of those runs. The small-machine targets build one machine through
// SmallMachineDocument and MachineFrom, copy it for a run, pass MemoryFile paths as file operands
// and hand it all to RunKelCfg. Standard input must be replaced before the first run, which
// LLVMFuzzerInitialize sees to. A setup step that fails aborts the process, so that it cannot pass
// for an uninteresting input.
void InitializeFuzzing() {
  int Null = open("/dev/null", O_RDONLY);
  if (Null < 0 || dup2(Null, 0) < 0) {
    perror("fuzz: /dev/null as standard input");
    abort();
  }
  close(Null);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  InitializeFuzzing();
  return 0;
}

// The write leaves fd_ positioned at the end, but opening path_ gives a new file description that
// starts at 0. The path holds only in this process and while the object lives, since the
// destructor closes the descriptor it names.
MemoryFile::MemoryFile(const std::string &Contents) {
  fd_ = memfd_create("fuzz file", MFD_CLOEXEC);
  if (fd_ < 0 || write(fd_, Contents.data(), Contents.size()) != (ssize_t)Contents.size()) {
    perror("fuzz: memory file");
    abort();
  }
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile() { close(fd_); }

static std::string ReadAll(int Fd) {
  std::string Out;
  char Chunk[4096];
  ssize_t Got;
  // Explicit offsets make the descriptor's own position irrelevant: 5000 bytes come as 4096, then
  // 904, then 0, which ends the loop. A read error ends it too, keeping what was gathered.
  for (off_t At = 0; (Got = pread(Fd, Chunk, sizeof Chunk, At)) > 0; At += Got) Out.append(Chunk, (size_t)Got);
  return Out;
}

std::string MemoryFile::Contents() const { return ReadAll(fd_); }

std::string FileText(const std::string &Path) {
  int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return "";
  std::string Text = ReadAll(Fd);
  close(Fd);
  return Text;
}

const char *const kUefiDataNames[6] = {
    "BootOrder", "Boot", "UefiBootGroupOrder", "LegacyBootGroupOrder", "PlatformLang", "PlatformLangCodes"};
const kelsim::SmbiosEntry kSmbiosEntries[6] = {kelsim::SmbiosEntry::Systab, kelsim::SmbiosEntry::ProcSystab,
                                               kelsim::SmbiosEntry::Legacy, kelsim::SmbiosEntry::Legacy64,
                                               kelsim::SmbiosEntry::Dmi,    kelsim::SmbiosEntry::None};

int RunKelCfg(kelsim::Machine &M, const std::vector<std::string> &Args, const PrepareRun &Prepare,
              const AnswerHook &Hook) {
  kelsim::Session S;
  std::string Error;
  if (!S.Start(M, "", Error)) {
    fprintf(stderr, "fuzz: the machine does not start: %s\n", Error.c_str());
    abort();
  }
  if (Prepare && !Prepare(S)) return -1;
  // Set after Prepare, so it replaces a hook that Prepare may have put on the session.
  S.answerHook = Hook;
  // Argv needs writable strings and Args is const, hence the copy. Argv points into Owned, so
  // Owned must neither grow nor go away before the run ends.
  std::vector<std::string> Owned = Args;
  std::vector<char *> Argv;
  for (std::string &A : Owned) Argv.push_back(&A[0]);
  int Status = kelsim::RunKelCfg(S, Argv, 0);
  S.Finish();
  return Status;
}

kelsim::Machine MachineFrom(const nlohmann::json &Doc) {
  kelsim::Machine M;
  std::string Error;
  if (!kelsim::ParseMachine(Doc, "fuzz machine", M, Error)) {
    fprintf(stderr, "fuzz: %s\n", Error.c_str());
    abort();
  }
  // What is kept only for saving the machine: these machines are copied for
  // every input and never saved.
  for (kelsim::Item &I : M.items) I.source = nullptr;
  for (kelsim::Fault &F : M.faults) F.source = nullptr;
  M.source = nullptr;
  return M;
}

nlohmann::json SmallMachineDocument() {
  static const std::set<std::string> kKept = {"ProcessorPackageCState",  "ProcessorPStates", "ProcessorActiveCores",
                                              "MemoryChannelInterleave", "PcieMmioHighBase", "PcieMmioHighLimit",
                                              "OptionRomExecutionOrder", "PxeBootPortOrder", "ConsoleBaudRate",
                                              "SystemAssetTag"};
  nlohmann::json Doc;
  std::string Error;
  if (!kelsim::BuiltinProfile("demo", Doc, Error)) {
    fprintf(stderr, "fuzz: %s\n", Error.c_str());
    abort();
  }
  nlohmann::json Items = nlohmann::json::array();
  for (const nlohmann::json &I : Doc["items"])
    if (kKept.count(I["name"].get<std::string>()) != 0) Items.push_back(I);
  // An ordered list of 60 elements, so that a request array over all items
  // takes two requests.
  kelsim::OptionList Long;
  for (uint64_t K = 0; K < 60; K++) Long.push_back({K, "Device " + std::to_string(K)});
  Items.push_back(kelsim::OrderedListItem("FuzzDeviceOrder", "Device Order", 1, Long));
  Doc["items"] = Items;
  return Doc;
}

std::string ConfigNaming(const kelsim::Machine &M, bool Items, bool Specials) {
  std::string Text;
  if (Items) {
    for (const kelsim::Item &I : M.items) Text += I.name + " = 0x0;\n";
  }
  if (Specials) {
    Text += "BootOrder = 0000;\nUefiBootGroupOrder = HDD;\nLegacyBootGroupOrder = HDD;\nPlatformLang = en-US;\n";
  }
  return Text;
}

// The first byte is the lowest: 48 00 in hex gives 72. Bytes may be at most 8, as a larger shift
// would leave the 64-bit value.
uint64_t InputReader::Number(int Bytes) {
  uint64_t Value = 0;
  for (int B = 0; B < Bytes; B++) Value |= (uint64_t)Byte() << (8 * B);
  return Value;
}

// Count is compared with what is left instead of being added to at_, so a huge length from the
// input cannot overflow. With 2 bytes left, a Count of 5 takes 2.
std::string InputReader::Bytes(size_t Count) {
  size_t Left = at_ < size_ ? size_ - at_ : 0;
  size_t Take = Count < Left ? Count : Left;
  std::string Out((const char *)data_ + at_, Take);
  at_ += Take;
  return Out;
}

} // namespace kelfuzz
