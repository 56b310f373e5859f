// SPDX-License-Identifier: MIT
#include "sweep_harness.h"

#include <crypt.h>
#include <ctype.h>
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <fcntl.h>
#include <pty.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <sstream>
#include <stdexcept>

#include "KelSmiFlashInfo.h"
#include "KelCfg/dispatcher.h"
#include "emulator/machine_codec.h"
#include "emulator/machine_file.h"
#include "pool.h"
#include "profiles/profiles.h"
#include "emulator/session.h"
#include "lines/boot_groups.h"
#include "KelCfg/special_names.h"
#include "kelsim/run_kelcfg.h"

// Present only in the sanitized build's runtime.
extern "C" void __sanitizer_set_report_fd(void *Fd) __attribute__((weak));

namespace kelcfg_test {

using nlohmann::json;

namespace {

// The longest result, "0x" with 16 digits and the terminator, takes 19 bytes, so no 64-bit value
// is cut. Zero gives "0x0". WriteFileText counts on the prefix being two characters, which it
// strips for list elements.
std::string Hex(uint64_t V) {
  char Text[24];
  snprintf(Text, sizeof Text, "0x%llX", (unsigned long long)V);
  return Text;
}

std::string Joined(const std::vector<std::string> &Parts, const char *Separator) {
  std::string Out;
  // The separator goes before each part but the first, so an empty list gives an empty string and
  // a single part stands alone.
  for (size_t K = 0; K < Parts.size(); K++) Out += (K ? Separator : "") + Parts[K];
  return Out;
}

// Null when M has no such variable under the global GUID; OtherLanguage and BootEntries test for
// that before they use the result.
const kelsim::Variable *Global(const kelsim::Machine &M, const char *Name) {
  return kelsim::FindVariable(M, Name, kelsim::kEfiGlobalVariableGuid);
}

// The group order of the variable reversed, as names; the standard order's
// when the machine has none (the write is then refused).
std::vector<std::string> ReversedGroups(const kelsim::Machine &M, const char *Name, uint8_t First) {
  const kelsim::Variable *V = kelsim::FindVariable(M, Name, kelsim::kKelVariableGuid);
  std::vector<uint8_t> Codes = V != nullptr ? V->data : kelsim::StandardGroupOrder(First);
  std::vector<std::string> Names;
  for (auto Code = Codes.rbegin(); Code != Codes.rend(); ++Code) {
    unsigned Position = (unsigned)(uint8_t)(*Code - First);
    if (Position < kellines::kBootGroupCount) Names.push_back(kellines::kBootGroupNames[Position]);
  }
  return Names;
}

// The first two entries of the boot order swapped, and only those named, so
// that the write also keeps the hidden and inactive entries it does not name.
std::vector<std::string> SwappedBootOrder(const kelsim::Machine &M) {
  std::vector<unsigned> Entries = BootEntries(M);
  // With fewer than two entries there is nothing to swap; 0 and 1 stand in, so that the result
  // still has two names, "0001" and "0000".
  if (Entries.size() < 2) Entries = {0, 1};
  char First[8], Second[8];
  // Four upper-case hexadecimal digits, as in the Boot#### variable names. An order of 3, 10, 2
  // gives "000A" and "0003", and entry 2 is not named.
  snprintf(First, sizeof First, "%04X", Entries[1]);
  snprintf(Second, sizeof Second, "%04X", Entries[0]);
  return {First, Second};
}

// An offered language other than the current one.
std::string OtherLanguage(const kelsim::Machine &M) {
  const kelsim::Variable *Codes = Global(M, "PlatformLangCodes");
  const kelsim::Variable *Current = Global(M, "PlatformLang");
  // With no current language Now is empty, and the first non-empty code of the list is taken. With
  // "en-US;fr-FR" offered and "en-US" current the result is "fr-FR".
  std::string Now = Current != nullptr ? kelsim::StoredText(Current->data) : "";
  std::stringstream List(Codes != nullptr ? kelsim::StoredText(Codes->data) : "");
  std::string Code;
  while (std::getline(List, Code, ';'))
    if (!Code.empty() && Code != Now) return Code;
  // Reached when the list is missing or offers nothing but the current language, so callers get a
  // non-empty value in this case too.
  return "fr-FR";
}

// A value other than the current one that the tool accepts for the item:
// empty for the kinds that no operation accepts.
std::vector<uint64_t> ChangedValue(const kelsim::Item &I) {
  uint64_t Now = I.value.empty() ? 0 : I.value[0];
  switch (I.opcode) {
  case OPTION_OPCODE_ONE_OF:
  case OPTION_OPCODE_CHECKBOX:
    for (size_t K = 1; K < I.values.size(); K++)
      if (I.values[K] != Now) return {I.values[K]};
    return {Now};
  case OPTION_OPCODE_NUMERIC:
    return {I.values.size() > 2 && Now == I.values[1] ? I.values[2] : I.values.size() > 1 ? I.values[1] : 0};
  case OPTION_OPCODE_ORDERED_LIST: return std::vector<uint64_t>(I.value.rbegin(), I.value.rend());
  default: return {};
  }
}

// The result points into M.items, so it holds only while that vector is unchanged. Null makes
// SweepForms leave the kind's forms out.
const kelsim::Item *FirstOfKind(const kelsim::Machine &M, uint8_t OpCode) {
  for (const kelsim::Item &I : M.items)
    if (I.opcode == OpCode) return &I;
  return nullptr;
}

// The test is ChangedValue's empty result, not the opcode, so an ordered list without elements
// qualifies as well.
const kelsim::Item *FirstOfNoKind(const kelsim::Machine &M) {
  for (const kelsim::Item &I : M.items)
    if (ChangedValue(I).empty()) return &I;
  return nullptr;
}

std::vector<std::string> WriteArguments(const kelsim::Item &I) {
  std::vector<uint64_t> Values = ChangedValue(I);
  // An item of a kind that cannot be written still needs a value for its command line: its current
  // one, or 0 when it has none.
  if (Values.empty()) Values = {I.value.empty() ? 0 : I.value[0]};
  // Only the first value is tied to the name. A list named Order with {3, 2, 1} gives the three
  // arguments "Order:0x3", "0x2" and "0x1".
  std::vector<std::string> Args = {I.name + ":" + Hex(Values[0])};
  for (size_t K = 1; K < Values.size(); K++) Args.push_back(Hex(Values[K]));
  return Args;
}

// Every item named once, and the four special lines.
std::string ReadFileText(const kelsim::Machine &M) {
  std::string Text;
  // Only the names come from M; the values after the equals signs are the same for every machine.
  for (const kelsim::Item &I : M.items) Text += I.name + " = 0;\n";
  return Text + "BootOrder = 0000;\nUefiBootGroupOrder = HDD;\nLegacyBootGroupOrder = HDD;\nPlatformLang = en-US;\n";
}

// Every item that can change with a new value, in the batch read's notation
// (ordered lists as bare hexadecimal elements), and the special lines.
std::string WriteFileText(const kelsim::Machine &M) {
  std::string Text;
  for (const kelsim::Item &I : M.items) {
    std::vector<uint64_t> Values = ChangedValue(I);
    if (Values.empty()) continue;
    if (!kelsim::IsOrderedList(I)) {
      Text += I.name + " = " + Hex(Values[0]) + ";\n";
      continue;
    }
    std::vector<std::string> Elements;
    // Drops the "0x" that Hex puts in front, so 0x1F becomes "1F".
    for (uint64_t V : Values) Elements.push_back(Hex(V).substr(2));
    Text += I.name + " = " + Joined(Elements, " ") + ";\n";
  }
  std::string Uefi = Joined(ReversedGroups(M, "UefiBootGroupOrder", BM_MENU_TYPE_UEFI_MIN), " ");
  std::string Legacy = Joined(ReversedGroups(M, "LegacyBootGroupOrder", BM_MENU_TYPE_LEGACY_MIN), " ");
  return Text + "BootOrder = " + Joined(SwappedBootOrder(M), " ") + "\nUefiBootGroupOrder = " + Uefi +
         ";\nLegacyBootGroupOrder = " + Legacy + ";\nPlatformLang = " + OtherLanguage(M) + ";\n";
}

std::vector<std::string> WithFirst(const std::string &Key, std::vector<std::string> Rest) {
  // Rest must hold at least one value. {"0001", "0000"} with the key BootOrder gives
  // "BootOrder:0001" and "0000", the shape WriteArguments gives to items.
  Rest[0] = Key + ":" + Rest[0];
  return Rest;
}

std::vector<std::string> Concat(std::vector<std::string> A, const std::vector<std::string> &B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

std::string ReadAll(int Fd) {
  std::string Text;
  char Chunk[65536];
  ssize_t Got;
  // The run writes its output through duplicates of this descriptor, and duplicates share one file
  // offset. Without the rewind the read would start at the end and give nothing. A read error ends
  // the loop like the end of the file does, with the text so far.
  lseek(Fd, 0, SEEK_SET);
  while ((Got = read(Fd, Chunk, sizeof Chunk)) > 0) Text.append(Chunk, (size_t)Got);
  return Text;
}

int MemoryFile(const char *Name) {
  // The file has no name on disk and is gone once its last descriptor is closed. The descriptor
  // belongs to the caller.
  int Fd = memfd_create(Name, MFD_CLOEXEC);
  if (Fd < 0) throw std::runtime_error("memfd_create failed");
  return Fd;
}

// Descriptors of the memory files that take a run's output. RunTool makes them and closes them;
// RunHere and Serve only borrow them.
struct RunFiles {
  int out, err, trace;
};

// The descriptors open in this process, each with what it reaches.
std::map<int, std::string> OpenDescriptors() {
  std::map<int, std::string> Open;
  DIR *Dir = opendir("/proc/self/fd");
  if (Dir == nullptr) throw std::runtime_error("sweep harness: cannot list /proc/self/fd");
  for (struct dirent *Entry; (Entry = readdir(Dir)) != nullptr;) {
    if (Entry->d_name[0] == '.' || atoi(Entry->d_name) == dirfd(Dir)) continue;
    char Target[PATH_MAX];
    ssize_t Length = readlinkat(dirfd(Dir), Entry->d_name, Target, sizeof Target);
    Open[atoi(Entry->d_name)] = Length > 0 ? std::string(Target, (size_t)Length) : "?";
  }
  closedir(Dir);
  return Open;
}

// What the tool kept of this process and of the machine after its run on S.
std::string Leftovers(const kelsim::Session &S, const std::map<int, std::string> &Before) {
  std::string Problems;
  for (const auto &[Fd, Target] : OpenDescriptors())
    if (Before.count(Fd) == 0) Problems += "descriptor " + std::to_string(Fd) + " (" + Target + ") left open\n";
  if (S.RunLockHeld()) Problems += "the run lock is still held\n";
  if (!S.RunLockText().empty()) Problems += "the lock file still says " + json(S.RunLockText()).dump() + "\n";
  const std::string Holder = std::to_string(getpid()) + "\n";
  for (const kelsim::Session::PortRelease &P : S.portReleases) {
    if (!P.lockHeld) Problems += "the run lock went before the port permission\n";
    if (P.lockHeld && P.lockText != Holder)
      Problems += "the lock file said " + json(P.lockText).dump() + " while the tool held it\n";
    if (P.memoryMappings != 0)
      Problems += std::to_string(P.memoryMappings) + " mapping(s) of physical memory outlived the port permission\n";
  }
  return Problems;
}

// The tool on the emulated machine M, as `kelsim run` runs it, with what
// became of the machine and the pool; M is changed as the firmware changes
// it. Standard input and output are the caller's to set.
void Serve(kelsim::Machine &M, const std::vector<std::string> &Args, int TraceFd, const RunSetup &Setup, ToolRun &R) {
  kelsim::Session S;
  std::string Error;
  std::string Trace = Setup.trace ? "/proc/self/fd/" + std::to_string(TraceFd) : "";
  if (!S.Start(M, Trace, Error)) throw std::runtime_error("sweep harness: " + Error);
  std::vector<char *> Argv;
  for (const std::string &A : Args) Argv.push_back(const_cast<char *>(A.c_str()));

  long Before = PoolOutstanding();
  std::map<int, std::string> Descriptors = OpenDescriptors();
  R.process.status = kelsim::RunKelCfg(S, Argv, Setup.failAlloc, &R.allocations);
  R.outstanding = PoolOutstanding() - Before;
  fflush(stderr);
  R.leftovers = Leftovers(S, Descriptors);
  R.lockPausedNanoseconds = S.lockPausedNanoseconds;
  S.Finish();
  if (Setup.state) R.state = StateOf(M);
}

// A pseudo-terminal for the password dialogs, its keys typed ahead. It is
// raw from the start, so that the line discipline neither edits nor echoes
// them: the tool takes them as it would at a console, and its prompts and
// masks go to standard output.
int TerminalWithKeys(const std::vector<PtyStep> &Steps, int *Master) {
  int Slave = -1;
  if (openpty(Master, &Slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  struct termios T;
  tcgetattr(Slave, &T);
  // Set before the keys are written, so that they are queued under these settings. Without ICANON
  // a read gets characters without waiting for a whole line.
  T.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
  tcsetattr(Slave, TCSANOW, &T);
  std::string Keys;
  // The keys of all steps go in at once, without waiting for prompts, so the steps must stand in
  // the order in which the tool reads them.
  for (const PtyStep &Step : Steps) Keys += Step.keys;
  // A short write counts as a failure, since a dialog missing some of its keys would wait for
  // input. On success both ends are open and the caller closes them.
  if (write(*Master, Keys.data(), Keys.size()) != (ssize_t)Keys.size()) throw std::runtime_error("cannot type");
  return Slave;
}

// What a run can change of a machine, kept to be put back: far less to copy
// than a machine with the sources of its many items.
struct Changeable {
  explicit Changeable(const kelsim::Machine &M) : variables(M.variables), passwords(M.passwords), flash(M.flash) {
    for (const kelsim::Item &I : M.items) values.push_back(I.value);
  }
  // Values go back by position, so M must be the machine the copy was made from, with its items in
  // the same order.
  void Restore(kelsim::Machine &M) const {
    for (size_t K = 0; K < M.items.size(); K++) M.items[K].value = values[K];
    M.variables = variables;
    M.passwords = passwords;
    M.flash = flash;
  }
  std::vector<std::vector<uint64_t>> values;
  std::vector<kelsim::Variable> variables;
  kelsim::Passwords passwords;
  kelsim::Flash flash;
};

// A run in this process, its standard streams turned to memory files (and
// standard input to a terminal for a dialog): no fork and no exec, which
// under the sanitizers cost more than the run.
void RunHere(kelsim::Machine &M, const SweepForm &F, const std::vector<std::string> &Args, const RunFiles &Files,
             const RunSetup &Setup, ToolRun &R) {
  // Copied before anything runs; the machine is put back from it whether the run succeeds or
  // throws.
  Changeable Before(M);
  int Master = -1;
  // Without a dialog the tool reads from /dev/null and meets the end of input at once, instead of
  // waiting on the tester's terminal.
  int In = F.steps.empty() ? open("/dev/null", O_RDONLY | O_CLOEXEC) : TerminalWithKeys(F.steps, &Master);
  // Duplicates keep the test's own streams open while descriptors 0 to 2 point elsewhere.
  int Saved[3] = {dup(0), dup(1), dup(2)};
  int Run[3] = {In, Files.out, Files.err};
  for (int Fd = 0; Fd < 3; Fd++) dup2(Run[Fd], Fd);
  // A sanitizer's report ends the test process: it goes where it is read.
  if (__sanitizer_set_report_fd != nullptr) __sanitizer_set_report_fd((void *)(intptr_t)Saved[2]);
  // An exception is held until the machine and the streams are back. Thrown straight on, it would
  // leave the test's later messages going into a memory file.
  std::exception_ptr Failure;
  try {
    Serve(M, Args, Files.trace, Setup, R);
  } catch (...) {
    Failure = std::current_exception();
  }
  Before.Restore(M);
  // Has to come before Saved[2] is closed below, or the sanitizer would be left with a closed
  // descriptor for its reports.
  if (__sanitizer_set_report_fd != nullptr) __sanitizer_set_report_fd((void *)(intptr_t)2);
  for (int Fd = 0; Fd < 3; Fd++) {
    dup2(Saved[Fd], Fd);
    close(Saved[Fd]);
  }
  close(In);
  // Kept open until the run is over, since closing the master end hangs up the terminal. It stays
  // -1 when there was no dialog.
  if (Master >= 0) close(Master);
  if (Failure) std::rethrow_exception(Failure);
}

} // namespace

std::vector<unsigned> BootEntries(const kelsim::Machine &M) {
  const kelsim::Variable *V = Global(M, "BootOrder");
  return V != nullptr ? kelsim::BootOrderEntries(*V) : std::vector<unsigned>{};
}

std::map<uint32_t, uint64_t> AreaSizes(kelsim::Machine &M) {
  kelsim::Session S;
  std::string Error;
  if (!S.Start(M, "", Error)) throw std::runtime_error(Error);
  std::map<uint32_t, uint64_t> Sizes;
  for (uint32_t Type : {14u, 16u, 17u, 23u}) {
    const std::vector<uint8_t> *Area = S.CatalogueArea(Type);
    // A type that is not served gets size 0, so the map has all four keys on every machine.
    Sizes[Type] = Area != nullptr ? Area->size() : 0;
  }
  return Sizes;
}

kelsim::Machine SweepMachine(const std::string &Profile) {
  json Doc;
  std::string Error;
  // Both steps explain a failure in Error, and either one throws, so no caller gets a half-built
  // machine.
  if (!kelsim::BuiltinProfile(Profile, Doc, Error)) throw std::runtime_error(Error);
  kelsim::Machine M;
  if (!kelsim::ParseMachine(Doc, Profile, M, Error)) throw std::runtime_error(Error);
  return M;
}

void ApplyVariant(kelsim::Machine &M, const SweepForm &F) {
  // SHA-512 at its fewest rounds: a check costs well under a millisecond.
  struct crypt_data Data;
  // crypt_r needs its work area zeroed before the first call.
  memset(&Data, 0, sizeof Data);
  // The plain text has to match the keys that SweepForms types for -unlock and for the power-on
  // password. A form without passwords clears both, whatever the profile had.
  M.passwords.admin = {F.passwords, F.passwords ? crypt_r("Adm1n", "$6$rounds=1000$sweepadmin$", &Data) : ""};
  M.passwords.poweron = {F.passwords, F.passwords ? crypt_r("P0wer", "$6$rounds=1000$sweeppower$", &Data) : ""};
  M.flash.locked = F.locked;
}

kelsim::Machine FormMachine(const std::string &Profile, const SweepForm &F) {
  kelsim::Machine M = SweepMachine(Profile);
  ApplyVariant(M, F);
  return M;
}

std::vector<SweepForm> SweepForms(const kelsim::Machine &M) {
  std::vector<SweepForm> Forms = {{"-v", {"-v"}}, {"-h", {"-h"}}};
  const struct {
    const char *kind;
    const kelsim::Item *item;
  } Kinds[] = {{"one-of", FirstOfKind(M, OPTION_OPCODE_ONE_OF)},
               {"checkbox", FirstOfKind(M, OPTION_OPCODE_CHECKBOX)},
               {"numeric", FirstOfKind(M, OPTION_OPCODE_NUMERIC)},
               {"ordered list", FirstOfKind(M, OPTION_OPCODE_ORDERED_LIST)},
               {"other opcode", FirstOfNoKind(M)}};
  for (const auto &K : Kinds)
    if (K.item != nullptr) Forms.push_back({std::string("-r ") + K.kind, {"-r", K.item->name}});
  for (const char *Special :
       {"BootOrder", "UefiBootGroupOrder", "LegacyBootGroupOrder", "PlatformLang", "PlatformLangCodes"})
    Forms.push_back({std::string("-r ") + Special, {"-r", Special}});
  for (const auto &K : Kinds)
    if (K.item != nullptr) Forms.push_back({std::string("-w ") + K.kind, Concat({"-w"}, WriteArguments(*K.item))});
  Forms.push_back({"-w BootOrder", Concat({"-w"}, WithFirst("BootOrder", SwappedBootOrder(M)))});
  Forms.push_back({"-w UefiBootGroupOrder",
                   Concat({"-w"}, WithFirst("UefiBootGroupOrder",
                                            ReversedGroups(M, "UefiBootGroupOrder", BM_MENU_TYPE_UEFI_MIN)))});
  Forms.push_back({"-w LegacyBootGroupOrder",
                   Concat({"-w"}, WithFirst("LegacyBootGroupOrder",
                                            ReversedGroups(M, "LegacyBootGroupOrder", BM_MENU_TYPE_LEGACY_MIN)))});
  Forms.push_back({"-w PlatformLang", {"-w", "PlatformLang:" + OtherLanguage(M)}});
  Forms.push_back({"-dump", {"-dump"}});
  SweepForm Defaults{"-setdefault", {"-setdefault"}};
  Defaults.arrayWrite = true;
  Forms.push_back(Defaults);
  Forms.push_back({"-rf", {"-rf", "{in}"}, ReadFileText(M)});
  Forms.push_back({"-rf -o", {"-rf", "{in}", "-o", "{out}"}, ReadFileText(M)});
  SweepForm Batch{"-wf", {"-wf", "{in}"}, WriteFileText(M)};
  Batch.arrayWrite = true;
  Forms.push_back(Batch);
  Forms.push_back({"-lock", {"-lock"}});
  SweepForm Unlock{"-unlock", {"-unlock"}, "", {{"Please input password:", "Adm1n\n"}}};
  Unlock.passwords = true;
  Unlock.locked = true;
  Forms.push_back(Unlock);
  Forms.push_back({"-w admin_password",
                   {"-w", "admin_password"},
                   "",
                   {{"Please input new password:", "N3w\n"}, {"Please input new password again:", "N3w\n"}}});
  SweepForm PowerOn{"-w poweron_password",
                    {"-w", "poweron_password"},
                    "",
                    {{"Please input password:", "Adm1n\n"},
                     {"Please input new password:", "\n"},
                     {"Please input new password again:", "\n"}}};
  PowerOn.passwords = true;
  Forms.push_back(PowerOn);
  for (const SweepForm &F : Forms)
    if (std::find(SweepFormLabels().begin(), SweepFormLabels().end(), F.label) == SweepFormLabels().end())
      throw std::logic_error("form without a label in the list: " + F.label);
  return Forms;
}

const std::vector<std::string> &SweepFormLabels() {
  static const std::vector<std::string> kLabels = {"-v",
                                                   "-h",
                                                   "-r one-of",
                                                   "-r checkbox",
                                                   "-r numeric",
                                                   "-r ordered list",
                                                   "-r other opcode",
                                                   "-r BootOrder",
                                                   "-r UefiBootGroupOrder",
                                                   "-r LegacyBootGroupOrder",
                                                   "-r PlatformLang",
                                                   "-r PlatformLangCodes",
                                                   "-w one-of",
                                                   "-w checkbox",
                                                   "-w numeric",
                                                   "-w ordered list",
                                                   "-w other opcode",
                                                   "-w BootOrder",
                                                   "-w UefiBootGroupOrder",
                                                   "-w LegacyBootGroupOrder",
                                                   "-w PlatformLang",
                                                   "-dump",
                                                   "-setdefault",
                                                   "-rf",
                                                   "-rf -o",
                                                   "-wf",
                                                   "-lock",
                                                   "-unlock",
                                                   "-w admin_password",
                                                   "-w poweron_password"};
  return kLabels;
}

// The result points into Forms and is valid only as long as that vector is.
const SweepForm *FindForm(const std::vector<SweepForm> &Forms, const std::string &Label) {
  for (const SweepForm &F : Forms)
    if (F.label == Label) return &F;
  return nullptr;
}

// The form of Label on the demo machine; a label the table does not have
// is the caller's mistake.
static SweepForm DemoFormOf(const std::string &Label) {
  std::vector<SweepForm> Forms = SweepForms(SweepMachine("demo"));
  const SweepForm *Found = FindForm(Forms, Label);
  if (Found == nullptr) throw std::logic_error("no form " + Label + " on the demo machine");
  // A copy, because Found points into the local vector, which ends with this function.
  return *Found;
}

// Members are initialised in the order they are declared. The machine and the files are both made
// from form, so form must stay the first member.
DemoForm::DemoForm(const std::string &Label)
    : form(DemoFormOf(Label)), machine(FormMachine("demo", form)), files(form) {}

std::string FormTestName(const ::testing::TestParamInfo<std::string> &Info) {
  std::string Name;
  // Test names may hold only letters, digits and underscores. The cast is needed because isalnum
  // is undefined for negative character values.
  for (char C : Info.param) Name += isalnum((unsigned char)C) ? C : '_';
  return Name;
}

// The path of out_ comes from dir_, which must therefore be declared before it.
FormFiles::FormFiles(const SweepForm &F) : out_(dir_.File("out.cfg")) {
  std::string In = dir_.File("in.cfg");
  WriteFile(In, F.input);
  // Only an argument that is exactly "{in}" or "{out}" is replaced, not one that merely contains
  // it.
  for (const std::string &A : F.args) args_.push_back(A == "{in}" ? In : A == "{out}" ? out_ : A);
}

ToolRun RunTool(kelsim::Machine &M, const SweepForm &F, const FormFiles &Files, const RunSetup &Setup) {
  // The same files serve many runs, so an output file left by an earlier one would pass for this
  // run's.
  unlink(Files.out().c_str());
  RunFiles C = {MemoryFile("stdout"), MemoryFile("stderr"), MemoryFile("trace")};
  ToolRun R;
  // Text the test has buffered must go out before the descriptors are turned, or it would end up
  // in the tool's captured output.
  fflush(nullptr);
  RunHere(M, F, Files.args(), C, Setup, R);
  R.process.out = ReadAll(C.out);
  R.process.err = ReadAll(C.err);
  for (const PtyStep &Step : F.steps) {
    // A step counts when its prompt appears anywhere in the output. The two new-password prompts
    // are told apart, as "password:" does not occur in "password again:".
    if (R.process.out.find(Step.prompt) != std::string::npos) R.typed++;
  }
  if (Setup.trace) R.trace = TraceEntries(ReadAll(C.trace));
  for (int Fd : {C.out, C.err, C.trace}) close(Fd);
  R.outFileExists = access(Files.out().c_str(), F_OK) == 0;
  if (R.outFileExists) R.outFile = ReadFile(Files.out());
  return R;
}

} // namespace kelcfg_test
