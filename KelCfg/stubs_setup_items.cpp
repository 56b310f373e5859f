// Placeholders until the catalogue and setup values land.
#include "catalogue.h"
#include "setup_values.h"

int init(void) { return 14; }
void FreeCatalogue(void) {}
int FindNameAddress(const CHAR8 *) { return -1; }
EFI_STATUS GetVariableValue(UPDATE_VALUE_PARAMETER *) { return EFI_UNSUPPORTED; }
EFI_STATUS WriteItemArgument(char **, UINT32, UINT32, UPDATE_VALUE_PARAMETER *) { return EFI_UNSUPPORTED; }
