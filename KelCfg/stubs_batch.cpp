// Placeholders until configuration files land.
#include "batch.h"

EFI_STATUS GetVariableValueGroup(CHAR8 *, CHAR8 *) { return EFI_UNSUPPORTED; }
EFI_STATUS SetVariableValueGroup(CHAR8 *) { return EFI_UNSUPPORTED; }
