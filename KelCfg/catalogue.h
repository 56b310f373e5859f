// SPDX-License-Identifier: MIT
// The setup item catalogue: the four firmware areas and the per-item arrays.
#ifndef KELCFG_CATALOGUE_H
#define KELCFG_CATALOGUE_H

#include "KelSmiFlashInfo.h"
#include "base.h"

extern CHAR8 *mSetupName;
extern UINT32 mSetupNameSize;
extern UINT32 mSetupItemNumber;
extern CHAR8 **mSetupNameSplit;
extern CHAR8 *mSetupOptions;
extern UINT32 mSetupOptionsSize;
extern OPTIONS_DATA **OptionsSplit;
extern CHAR8 *mSetupItemNameString;
extern UINT32 mSetupItemNameStringSize;
extern CHAR8 **mSetupItemNameStringSplit;
extern CHAR8 *mSetupItemOptionString;
extern UINT32 mSetupItemOptionStringSize;
extern CHAR8 **mSetupItemOptionStringSplit;

int init(void);
int NameSplit(void);
int OptionSplit(void);
int mSetupItemStringSplit(void);
int mSetupItemOneOfSplit(void);
int FindNameAddress(const CHAR8 *Name);

// The option string after Text inside mSetupItemOptionString, or the area's
// end when Text is the last one or is cut by the end. Each fetched area is
// followed by one zero byte, so that the end reads as an empty string.
CHAR8 *NextOptionString(CHAR8 *Text);

// Releases everything init() allocated, also after a partial load.
void FreeCatalogue(void);

#endif
