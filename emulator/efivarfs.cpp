// SPDX-License-Identifier: MIT
// The machine's variables as Linux's efivarfs shows them: a write of the
// attributes and the data is one SetVariable, which the firmware answers as
// it answers the tool's own; the kernel's own checks of the variables it
// knows come first, and the firmware's status reaches the program as the
// errno the kernel makes of it.
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "firmware_files.h"
#include "machine_codec.h"
#include "smi.h"

namespace kelsim {

namespace {

constexpr size_t kGuidLength = 36;
// Non-volatile, boot service, runtime, hardware error record, the two
// authenticated writes and append: anything else efivarfs refuses.
constexpr uint32_t kAttributeMask = 0x7F;

bool IsHex4(const std::string &Text, size_t At) {
  if (Text.size() != At + 4) return false;
  for (size_t I = At; I < Text.size(); I++)
    if (!isxdigit((unsigned char)Text[I])) return false;
  return true;
}

// The global variables the kernel knows: their files can be deleted, and
// writes of them are checked before the firmware sees them.
bool KnownGlobal(const std::string &Name) {
  static const char *const kNames[] = {"BootNext",      "BootOrder",    "DriverOrder", "ConIn",     "ConInDev",
                                       "ConOut",        "ConOutDev",    "ErrOut",      "ErrOutDev", "Lang",
                                       "OsIndications", "PlatformLang", "Timeout"};
  for (const char *N : kNames)
    if (Name == N) return true;
  return Name.compare(0, 4, "Boot") == 0 || Name.compare(0, 6, "Driver") == 0;
}

uint16_t Le16(const std::vector<uint8_t> &D, size_t At) { return (uint16_t)(D[At] | D[At + 1] << 8); }

// Nodes of at least 4 bytes, within Length, up to an end-of-entire-path node.
bool DevicePathValid(const std::vector<uint8_t> &D, size_t At, size_t Length) {
  for (size_t End = At + Length; At + 4 <= End;) {
    uint16_t NodeLength = Le16(D, At + 2);
    if (NodeLength < 4 || NodeLength > End - At) return false;
    if (D[At] == 0x7F && D[At + 1] == 0xFF) return true;
    At += NodeLength;
  }
  return false;
}

// Attributes, path list length, a description ending in a NUL, and a device
// path list that fits.
bool LoadOptionValid(const std::vector<uint8_t> &D) {
  if (D.size() < 8) return false;
  size_t At = 6;
  while (At + 1 < D.size() && Le16(D, At) != 0) At += 2;
  if (At + 1 >= D.size()) return false;
  At += 2;
  size_t PathLength = Le16(D, 4);
  return PathLength <= D.size() - At && DevicePathValid(D, At, PathLength);
}

bool AsciiText(const std::vector<uint8_t> &D) {
  for (uint8_t B : D) {
    if (B > 127) return false;
    if (B == 0) return true;
  }
  return false;
}

bool KernelAccepts(const std::string &Name, const EFI_GUID &Guid, const std::vector<uint8_t> &Data) {
  if (!SameGuid(Guid, kEfiGlobalVariableGuid)) return true;
  if (Name == "BootNext" || Name == "Timeout") return Data.size() == 2;
  if (Name == "BootOrder" || Name == "DriverOrder") return Data.size() % 2 == 0;
  if (Name == "Lang" || Name == "PlatformLang") return AsciiText(Data);
  if (IsHex4(Name, 4) && Name.compare(0, 4, "Boot") == 0) return LoadOptionValid(Data);
  if (IsHex4(Name, 6) && Name.compare(0, 6, "Driver") == 0) return LoadOptionValid(Data);
  if (Name.compare(0, 5, "ConIn") == 0 || Name.compare(0, 6, "ConOut") == 0 || Name.compare(0, 6, "ErrOut") == 0)
    return DevicePathValid(Data, 0, Data.size());
  return true;
}

int StatusErrno(uint64_t Status) {
  switch (Status) {
  case EFI_SUCCESS: return 0;
  case EFI_OUT_OF_RESOURCES: return ENOSPC;
  case EFI_WRITE_PROTECTED: return EROFS;
  case EFI_SECURITY_VIOLATION: return EACCES;
  case EFI_NOT_FOUND: return ENOENT;
  default: return EINVAL;
  }
}

void TraceWrite(Session &S, uint32_t Process, const std::string &Name, const EFI_GUID &Guid, size_t Length,
                bool Append, uint64_t Status) {
  nlohmann::ordered_json Entry;
  Entry["via"] = "efivarfs";
  Entry["variable"] = Name;
  Entry["guid"] = GuidName(Guid);
  Entry["len"] = Length;
  if (Append) Entry["append"] = true;
  Entry["rc"] = HexNumber(Status);
  S.TraceChange(Process, Entry);
}

} // namespace

bool FirmwareFiles::InEfivars(const std::string &Path) {
  return Path.compare(0, sizeof kEfivarsPath, std::string(kEfivarsPath) + "/") == 0;
}

bool FirmwareFiles::ValidEfivarName(const std::string &FileName) {
  if (FileName.size() < kGuidLength + 2 || FileName[FileName.size() - kGuidLength - 1] != '-') return false;
  EFI_GUID Guid;
  if (!ParseGuidText(FileName.substr(FileName.size() - kGuidLength), Guid)) return false;
  for (size_t I = 0; I < FileName.size() - kGuidLength - 1; I++)
    if (FileName[I] < 0x20 || FileName[I] > 0x7E) return false;
  return true;
}

bool FirmwareFiles::EfivarName(const std::string &Path, std::string &Name, EFI_GUID &Guid) {
  std::string Top = std::string(kEfivarsPath) + "/";
  if (Path.compare(0, Top.size(), Top) != 0) return false;
  std::string File = Path.substr(Top.size());
  if (File.find('/') != std::string::npos || !ValidEfivarName(File)) return false;
  Name = File.substr(0, File.size() - kGuidLength - 1);
  return ParseGuidText(File.substr(File.size() - kGuidLength), Guid);
}

bool FirmwareFiles::Immutable(const std::string &Path) const {
  std::string Name;
  EFI_GUID Guid;
  if (!EfivarName(Path, Name, Guid)) return false;
  bool Default = !(SameGuid(Guid, kEfiGlobalVariableGuid) && KnownGlobal(Name));
  return Default ? mutable_.count(Path) == 0 : immutable_.count(Path) != 0;
}

void FirmwareFiles::SetImmutable(const std::string &Path, bool On) {
  mutable_.erase(Path);
  immutable_.erase(Path);
  if (On != Immutable(Path)) (On ? immutable_ : mutable_).insert(Path);
}

long long FirmwareFiles::WriteVariable(uint32_t Process, const std::string &Path, const std::vector<uint8_t> &Bytes) {
  std::string Name;
  EFI_GUID Guid;
  if (!EfivarName(Path, Name, Guid)) return -EINVAL;
  uint32_t Attributes = 0;
  if (Bytes.size() < sizeof Attributes) return -EINVAL;
  memcpy(&Attributes, Bytes.data(), sizeof Attributes);
  if ((Attributes & ~kAttributeMask) != 0) return -EINVAL;
  std::vector<uint8_t> Data(Bytes.begin() + sizeof Attributes, Bytes.end());
  if (!KernelAccepts(Name, Guid, Data)) return -EINVAL;
  size_t Length = Data.size();
  bool Exists = FindVariable(session_.machine(), Name, Guid) != nullptr;
  uint64_t Status = SetVariable(session_, Name, Guid, Attributes, std::move(Data));
  TraceWrite(session_, Process, Name, Guid, Length, (Attributes & kAppendWrite) != 0, Status);
  Sync();
  int Error = StatusErrno(Status);
  // Deleting what is not there leaves nothing to report but an I/O error.
  if (Error == ENOENT && !Exists) Error = EIO;
  return Error != 0 ? -Error : (long long)Bytes.size();
}

int FirmwareFiles::DeleteVariable(uint32_t Process, const std::string &Path) {
  std::string Name;
  EFI_GUID Guid;
  if (!EfivarName(Path, Name, Guid)) return -EINVAL;
  if (Immutable(Path)) return -EPERM;
  if (FindVariable(session_.machine(), Name, Guid) == nullptr) return 0;
  uint64_t Status = SetVariable(session_, Name, Guid, 0, {});
  TraceWrite(session_, Process, Name, Guid, 0, false, Status);
  Sync();
  return Status == EFI_SUCCESS ? 0 : -EINVAL;
}

} // namespace kelsim
