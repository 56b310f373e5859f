// SPDX-License-Identifier: MIT
// The firmware channel: the mailbox mapping, the SMI port and the two fetch
// primitives every other part of the tool builds on.
#ifndef KELCFG_CHANNEL_H
#define KELCFG_CHANNEL_H

#include "KelSmiFlashInfo.h"
#include "base.h"

extern SMI_FLASH_DATA *gSmiFlashDataMapped;
extern int gSmiFlashDataSizeMapped;
extern int gMmapFd;
extern UINT16 gSwSmiPort;
extern UINT32 gMemoryAddress;
extern UINT32 gMemorySize;
extern UINT8 gVendorType;

// The vendor type whose firmware has no flash lock: -lock and -unlock are
// neither offered nor served.
#define VENDOR_TYPE_WITHOUT_LOCK 3

int SetupSMICommunication(void);
void CloseSMICommunication(void);
EFI_STATUS SmiGetSizeFromType(UINT32 Type, UINT32 *Size);
EFI_STATUS SmiGetDataFromSubFuntion(UINT32 SubFunction, UINT32 Size, UINT8 **Buffer);

// Raises one request on the mailbox with the tool table's port and address.
void SendMailboxSmi(void);

#endif
