// SPDX-License-Identifier: MIT
// The tool table: the firmware's OEM SMBIOS structure that advertises the
// software-SMI port and the mailbox.
#ifndef KELCFG_KEL_SMBIOS_TABLE_H
#define KELCFG_KEL_SMBIOS_TABLE_H

#include "base.h"

// Lays out the OEM structure byte for byte as it lies in memory: the common SMBIOS header, a
// signature to recognise it by, the version block, then the SMI port and the mailbox's address and
// size. The assertions stop the build if a field moves.
#define KELTOOL_SIGNATURE 0x54544B53u // 'S','K','T','T'

#pragma pack(push, 1)

typedef struct {
  // Both fields share one byte, this one in the low half: version 2 with vendor 3 is stored as
  // 0x32.
  UINT8 TableVersion : 4;
  UINT8 VendorType : 4;
  UINT8 KelFlashVersion;
  UINT8 KelDmiVersion;
  UINT8 KelCfgVersion;
} KELTOOL_VERSION;

typedef struct {
  SMBIOS_STRUCTURE Hdr;
  UINT32 Signature;
  KELTOOL_VERSION Version;
  UINT32 SwSmiPort;
  UINT32 MemoryAddress;
  UINT32 MemorySize;
} SMBIOS_KELTOOL_TABLE;

#pragma pack(pop)

static_assert(sizeof(KELTOOL_VERSION) == 4, "KELTOOL_VERSION");
static_assert(sizeof(SMBIOS_KELTOOL_TABLE) == 24, "SMBIOS_KELTOOL_TABLE");
static_assert(offsetof(SMBIOS_KELTOOL_TABLE, Signature) == 4, "Signature");
static_assert(offsetof(SMBIOS_KELTOOL_TABLE, Version) == 8, "Version");
static_assert(offsetof(SMBIOS_KELTOOL_TABLE, SwSmiPort) == 12, "SwSmiPort");
static_assert(offsetof(SMBIOS_KELTOOL_TABLE, MemoryAddress) == 16, "MemoryAddress");
static_assert(offsetof(SMBIOS_KELTOOL_TABLE, MemorySize) == 20, "MemorySize");

#endif
