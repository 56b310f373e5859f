// Placeholders until passwords and the lock commands land.
#include "security.h"

EFI_STATUS SetPassword(UINT8) { return EFI_UNSUPPORTED; }
EFI_STATUS FlashLock(void) { return EFI_UNSUPPORTED; }
EFI_STATUS FlashUnlock(void) { return EFI_UNSUPPORTED; }
