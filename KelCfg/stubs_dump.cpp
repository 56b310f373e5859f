// Placeholders until the dump and defaults land.
#include "dump_defaults.h"

EFI_STATUS DumpAllVariable(void) { return EFI_UNSUPPORTED; }
EFI_STATUS SetAllVariableDefault(void) { return EFI_UNSUPPORTED; }
