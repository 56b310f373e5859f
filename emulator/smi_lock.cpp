// SPDX-License-Identifier: MIT
// The flash lock query.
#include <string.h>

#include "smi.h"
#include "session.h"

namespace kelsim {

void ServeLockStatus(SmiRequest &R) {
  if (!R.machine.flash.querySupported) {
    // Such a firmware leaves the status word as the previous request left it.
    R.mailbox.ReturnCode = EFI_UNSUPPORTED;
    return;
  }
  uint64_t Locked = R.machine.flash.locked ? 1 : 0;
  memcpy(R.mailbox.Buffer, &Locked, sizeof Locked);
  R.mailbox.ReturnCode = EFI_SUCCESS;
}

} // namespace kelsim
