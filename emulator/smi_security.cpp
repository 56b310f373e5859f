// SPDX-License-Identifier: MIT
// The firmware's password services and the flash lock changes.
//
// Passwords are held only as crypt(3) hashes; a typed password lives here
// just long enough to be hashed or checked, and is never traced.
#include <string.h>

#include <string>

#include "password_hash.h"
#include "smi.h"
#include "session.h"

namespace kelsim {

namespace {

constexpr uint64_t kDeviceError = 0x8000000000000007ULL;
constexpr size_t kPasswordField = 20; // what the check request carries

// The password the check asks for: the administrator's when set, else the
// power-on one; null when neither is set.
const Password *CurrentPassword(const Machine &M) {
  if (M.passwords.admin.set) return &M.passwords.admin;
  if (M.passwords.poweron.set) return &M.passwords.poweron;
  return nullptr;
}

// Changes are open while no password is set, and after the current one was
// proved in this run.
bool ChangeAllowed(const SmiRequest &R) { return CurrentPassword(R.machine) == nullptr || R.session.passwordProved; }

// Holds a typed password and wipes it on every way out.
struct Secret {
  std::string text;
  ~Secret() {
    if (!text.empty()) explicit_bzero(&text[0], text.size());
  }
};

} // namespace

void ServePasswordNeeded(SmiRequest &R) {
  R.mailbox.ReturnCode = CurrentPassword(R.machine) != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

void ServeCheckPassword(SmiRequest &R) {
  const Password *Current = CurrentPassword(R.machine);
  if (Current == nullptr) {
    R.mailbox.ReturnCode = EFI_NOT_FOUND;
    return;
  }
  Secret Typed;
  Typed.text.assign((const char *)R.mailbox.Buffer, strnlen((const char *)R.mailbox.Buffer, kPasswordField));
  if (!CheckPasswordHash(Typed.text, Current->hash)) {
    R.mailbox.ReturnCode = EFI_SECURITY_VIOLATION;
    return;
  }
  R.session.passwordProved = true;
  R.mailbox.ReturnCode = EFI_SUCCESS;
}

void ServeSetPassword(SmiRequest &R) {
  if (!ChangeAllowed(R)) {
    R.mailbox.ReturnCode = EFI_ACCESS_DENIED;
    return;
  }
  size_t Len = strnlen((const char *)R.mailbox.Buffer, sizeof R.mailbox.Buffer);
  if (Len == sizeof R.mailbox.Buffer) {
    R.mailbox.ReturnCode = EFI_INVALID_PARAMETER; // no terminator
    return;
  }
  Password &Target = R.mailbox.SubFunction == SUBFUNCTION_SET_ADMIN_PASSWORD ? R.machine.passwords.admin
                                                                             : R.machine.passwords.poweron;
  Password Changed;
  if (Len > 0) {
    Secret Typed;
    Typed.text.assign((const char *)R.mailbox.Buffer, Len);
    std::string Problem;
    if (!HashPassword(Typed.text, Changed.hash, Problem)) {
      R.mailbox.ReturnCode = kDeviceError;
      return;
    }
    Changed.set = true;
  }
  Target = Changed;
  R.session.MarkModified();
  R.mailbox.ReturnCode = EFI_SUCCESS;
}

void ServeFlashLock(SmiRequest &R) {
  if (!ChangeAllowed(R)) {
    R.mailbox.ReturnCode = EFI_ACCESS_DENIED;
    return;
  }
  bool Locked = R.mailbox.SubFunction == SUBFUNCTION_FLASH_LOCK;
  if (R.machine.flash.locked != Locked) {
    R.machine.flash.locked = Locked;
    R.session.MarkModified();
  }
  R.mailbox.ReturnCode = EFI_SUCCESS;
}

} // namespace kelsim
