// SPDX-License-Identifier: MIT
// Writing a machine back: its current state in the machine file's own forms,
// replaced atomically so that a killed run leaves the old or the new file.
#include "machine_save.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "machine_codec.h"
#include "machine_items.h"
#include "machine_variables.h"
#include "machine_twin.h"
#include "save_leftovers.h"

namespace kelsim {

using nlohmann::json;

// Serialises a Machine to JSON and puts the text in place of the target file. MachineToJson
// gathers the parts, reusing stored source where it exists, and MachineFileText lays them out as
// text. SaveMachineFile first resolves symbolic links, then writes a temporary file beside the
// real target, syncs it and renames it over the target. The system-call failures pass through
// Fail, which reads errno, so errno must still hold the cause when Fail is called.
static const char *SmbiosEntryName(SmbiosEntry E) {
  switch (E) {
  case SmbiosEntry::Systab: return "systab";
  case SmbiosEntry::ProcSystab: return "proc-systab";
  case SmbiosEntry::Legacy: return "legacy";
  case SmbiosEntry::Legacy64: return "legacy64";
  case SmbiosEntry::Dmi: return "dmi";
  case SmbiosEntry::None: return "none";
  }
  // Reached only if E holds a value outside the listed enumerators. Leaving out a default label
  // lets compilers warn when a new enumerator has no case.
  return "systab";
}

static json FirmwareJson(const Firmware &F) {
  json J = {{"toolTable", F.toolTable},
            {"tableVersion", F.tableVersion},
            {"vendorType", F.vendorType},
            {"flashVersion", F.flashVersion},
            {"dmiVersion", F.dmiVersion},
            {"kelCfgVersion", F.kelCfgVersion},
            {"swSmiPort", HexNumber(F.swSmiPort)},
            {"mailboxAddress", HexNumber(F.mailboxAddress)},
            {"mailboxSize", F.mailboxSize},
            {"smbiosEntry", SmbiosEntryName(F.smbiosEntry)}};
  if (F.systabText) J["systabText"] = *F.systabText;
  return J;
}

// A failing area is written as null whatever its bytes hold, the same form ParseArea reads as
// failSize.
static json AreaJson(const AreaOverride &A) { return A.failSize ? json(nullptr) : json(BytesToHex(A.bytes)); }

static json AreasJson(const Areas &A) {
  json J = json::object();
  // Absent areas are left out, because writing an empty string for them would make them overrides
  // on the next load.
  if (A.names.present) J["names"] = AreaJson(A.names);
  if (A.options.present) J["options"] = AreaJson(A.options);
  if (A.texts.present) J["texts"] = AreaJson(A.texts);
  if (A.optionStrings.present) J["optionStrings"] = AreaJson(A.optionStrings);
  return J;
}

static json PasswordJson(const Password &P) {
  // Null is how ParsePassword reads \"no password\"; an empty hash would be rejected there.
  if (!P.set) return nullptr;
  return {{"hash", P.hash}};
}

static json PlatformJson(const Platform &P) {
  json J = json::object();
  if (P.failDevMemOpen) J["failDevMemOpen"] = P.failDevMemOpen;
  if (P.failMmap) J["failMmap"] = P.failMmap;
  if (P.failIoperm) J["failIoperm"] = true;
  // Tests whether the option is set, not its value, so an explicit 0 is kept. The two failure
  // numbers above are dropped when 0.
  if (P.lockWaitSeconds) J["lockWaitSeconds"] = *P.lockWaitSeconds;
  return J;
}

static json FaultJson(const Fault &F) {
  // A fault that came from a file goes back exactly as written; the fields below are for one built
  // in code.
  if (F.source.is_object()) return F.source;
  json J = {{"sub", F.sub}, {"nth", F.nth}, {"count", F.count}};
  if (F.rc) J["rc"] = HexNumber(*F.rc);
  json Answer = json::object();
  if (F.answerSize) Answer["size"] = *F.answerSize;
  if (F.answerAreaSize) Answer["areaSize"] = *F.answerAreaSize;
  if (F.answerVariableLen) Answer["variableLen"] = U64ToJson(*F.answerVariableLen);
  if (!Answer.empty()) J["answer"] = Answer;
  return J;
}

// Kept as written, so that a user's "0xB2" stays "0xB2".
static json FirmwareOf(const Machine &M) {
  return M.source.contains("firmware") ? M.source["firmware"] : FirmwareJson(M.firmware);
}

static json PasswordsJson(const Passwords &P) {
  return {{"admin", PasswordJson(P.admin)}, {"poweron", PasswordJson(P.poweron)}};
}

static json FlashJson(const Flash &F) {
  return {{"locked", F.locked}, {"query", F.querySupported ? "supported" : "unsupported"}};
}

json MachineToJson(const Machine &M) {
  json J = json::object();
  J["format"] = 1;
  AddTwinParts(M, J);
  J["firmware"] = FirmwareOf(M);
  json Items = json::array();
  for (const Item &I : M.items) Items.push_back(ItemToJson(I));
  J["items"] = std::move(Items);
  J["areas"] = AreasJson(M.areas);
  json Variables = json::array();
  for (const Variable &V : M.variables) Variables.push_back(VariableToJson(V));
  J["variables"] = std::move(Variables);
  J["passwords"] = PasswordsJson(M.passwords);
  J["flash"] = FlashJson(M.flash);
  J["platform"] = PlatformJson(M.platform);
  json Faults = json::array();
  for (const Fault &F : M.faults) Faults.push_back(FaultJson(F));
  J["faults"] = std::move(Faults);
  return J;
}

static std::string DirectoryOf(const std::string &Path) {
  size_t Slash = Path.rfind('/');
  // \"m.json\" gives \".\", \"/m.json\" gives \"/\" and \"dir/m.json\" gives \"dir\". The root
  // case is separate because cutting at position 0 would leave an empty string.
  if (Slash == std::string::npos) return ".";
  return Slash == 0 ? "/" : Path.substr(0, Slash);
}

static bool WriteAll(int Fd, const std::string &Text) {
  size_t Done = 0;
  while (Done < Text.size()) {
    // One write may take only part of the text, so the loop goes on from Done. An interrupted call
    // is repeated, and a result of 0 counts as failure so that the loop cannot spin forever.
    ssize_t N = write(Fd, Text.data() + Done, Text.size() - Done);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return false;
    Done += (size_t)N;
  }
  return true;
}

// The new file keeps the old one's permissions; a first file is readable by all,
// as a file made with the usual umask would be.
static mode_t ModeFor(const std::string &Path) {
  struct stat St;
  // The mask keeps the permission, set-id and sticky bits and drops the file type that st_mode
  // also carries.
  return stat(Path.c_str(), &St) == 0 ? (St.st_mode & 07777) : 0644;
}

static bool Fail(const std::string &Path, const char *What, std::string &Error) {
  Error = Path + ": " + What + ": " + strerror(errno);
  return false;
}

// Invalid UTF-8 from a firmware write is replaced rather than thrown on.
static std::string Compact(const json &J) { return J.dump(-1, ' ', false, json::error_handler_t::replace); }

// The file's text, written a piece at a time so that a large catalogue is
// never held twice: once as the machine, once as its text.
class TextWriter {
public:
  explicit TextWriter(int Fd) : fd_(Fd) {}
  std::string &text() { return text_; }
  // Writes what has gathered once it is large enough to be worth a call.
  void Spill() {
    if (text_.size() >= kSpill) Flush();
  }
  bool Flush() {
    ok_ = ok_ && WriteAll(fd_, text_);
    text_.clear();
    return ok_;
  }

private:
  static constexpr size_t kSpill = 64 * 1024;
  int fd_;
  std::string text_;
  bool ok_ = true;
};

// The top level in reading order, one list element per line: a catalogue of
// many thousand items stays small, quick to read back and easy to diff.
static void PutPart(TextWriter &W, const char *Key, const std::string &Value) {
  W.text() += (W.text().empty() ? "{\n  \"" : ",\n  \"") + std::string(Key) + "\": " + Value;
}

template <typename T, typename F>
static void PutList(TextWriter &W, const char *Key, const std::vector<T> &List, F PutElement) {
  if (List.empty()) return PutPart(W, Key, "[]");
  PutPart(W, Key, "[");
  for (size_t K = 0; K < List.size(); K++) {
    W.text() += K ? ",\n    " : "\n    ";
    PutElement(List[K], W.text());
    W.Spill();
  }
  W.text() += "\n  ]";
}

static bool WriteMachineText(int Fd, const Machine &M) {
  TextWriter W(Fd);
  json Twin = json::object();
  AddTwinParts(M, Twin);
  PutPart(W, "format", "1");
  if (Twin.contains("importedFrom")) PutPart(W, "importedFrom", Compact(Twin["importedFrom"]));
  PutPart(W, "firmware", Compact(FirmwareOf(M)));
  PutList(W, "items", M.items, PutItemText);
  PutPart(W, "areas", Compact(AreasJson(M.areas)));
  PutList(W, "variables", M.variables, [](const Variable &V, std::string &Out) { Out += Compact(VariableToJson(V)); });
  PutPart(W, "passwords", Compact(PasswordsJson(M.passwords)));
  PutPart(W, "flash", Compact(FlashJson(M.flash)));
  PutPart(W, "platform", Compact(PlatformJson(M.platform)));
  PutList(W, "faults", M.faults, [](const Fault &F, std::string &Out) { Out += Compact(FaultJson(F)); });
  if (Twin.contains("smbios")) PutPart(W, "smbios", Compact(Twin["smbios"]));
  W.text() += "\n}\n";
  return W.Flush();
}

// Renaming onto a symbolic link would replace the link and leave the file behind it unchanged, so
// the save needs the final target.
bool ResolveMachineLinks(const std::string &Path, std::string &Target, std::string &Error) {
  // As many links as the kernel itself follows in one path.
  constexpr int kMaxLinks = 40;
  Target = Path;
  for (int Links = 0; Links <= kMaxLinks; Links++) {
    struct stat St;
    // A path that does not exist also ends the search successfully, so a first save, or one
    // through a link to a file not yet made, can create it.
    if (lstat(Target.c_str(), &St) != 0 || !S_ISLNK(St.st_mode)) return true;
    std::vector<char> Link(std::max<size_t>((size_t)St.st_size + 2, 4096));
    ssize_t N = readlink(Target.c_str(), Link.data(), Link.size());
    // readlink cuts a long target short without an error, so a completely filled buffer is treated
    // as possibly incomplete.
    if (N < 0 || (size_t)N >= Link.size()) return Fail(Target, "cannot read the symbolic link", Error);
    std::string Next(Link.data(), (size_t)N);
    // A relative target counts from the link's own directory: /a/m.json pointing to ../b/x.json
    // becomes /a/../b/x.json.
    Target = Next[0] == '/' ? Next : DirectoryOf(Target) + "/" + Next;
  }
  errno = ELOOP;
  return Fail(Path, "cannot follow", Error);
}

bool SaveMachineFile(const std::string &Path, const Machine &M, std::string &Error) {
  std::string Target;
  if (!ResolveMachineLinks(Path, Target, Error)) return false;
  std::string Temp;
  int Fd = -1;
  do {
    if (Fd >= 0) close(Fd);
    Temp = SaveTempPattern(Target);
    Fd = mkstemp(&Temp[0]);
    if (Fd < 0) return Fail(Target, "cannot create a temporary file beside it", Error);
  } while (!ClaimSaveTemp(Fd));
  bool Ok = fchmod(Fd, ModeFor(Target)) == 0 && WriteMachineText(Fd, M) && fsync(Fd) == 0;
  int SavedErrno = errno;
  if (close(Fd) != 0 && Ok) {
    Ok = false;
    SavedErrno = errno;
  }
  if (!Ok || rename(Temp.c_str(), Target.c_str()) != 0) {
    if (Ok) SavedErrno = errno;
    unlink(Temp.c_str());
    errno = SavedErrno;
    return Fail(Target, "cannot save", Error);
  }
  RemoveSaveLeftovers(Target);
  // The rename itself is durable only once the directory is synced.
  int Dir = open(DirectoryOf(Target).c_str(), O_RDONLY | O_DIRECTORY);
  if (Dir >= 0) {
    fsync(Dir);
    close(Dir);
  }
  return true;
}

} // namespace kelsim
