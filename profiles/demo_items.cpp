// SPDX-License-Identifier: MIT
// The demo server's setup items: a two-socket machine's processor, memory,
// PCIe, boot, security, console and management settings.
#include "KelSmiFlashInfo.h"
#include "demo_profile.h"
#include "profile_builder.h"

namespace kelsim {

using nlohmann::json;

// Builds the demo machine's setup items as one flat JSON array. Five functions each return one
// group as a braced list of objects, and DemoItems copies their entries one by one into a single
// array, so the order of the groups and the order inside each group become the order of the
// result. All entries but the asset tag come from the profile_builder helpers, which take a name,
// a text and a width, then whatever the kind needs. The groups share nothing but kOffOn, where a
// default of 1 means Enabled.
static const OptionList kOffOn = {{0, "Disabled"}, {1, "Enabled"}};

static json ProcessorItems() {
  return {
      OneOfItem("ProcessorHyperThreading", "Hyper-Threading", 1, 1, kOffOn),
      OneOfItem("ProcessorVirtualization", "Virtualization Technology", 1, 1, kOffOn),
      OneOfItem("ProcessorTurboMode", "Turbo Mode", 1, 1, kOffOn),
      OneOfItem("ProcessorPackageCState", "Package C-State Limit", 1, 7,
                {{0, "C0/C1 state"},
                 {1, "C2 state"},
                 {2, "C6 (non retention) state"},
                 {3, "C6 (retention) state"},
                 {7, "No Limit"}}),
      CheckboxItem("ProcessorPStates", "Frequency Scaling (P-States)", 1, 1),
      NumericItem("ProcessorActiveCores", "Active Cores per Socket (0 = all)", 1, 0, 0, 64),
      CheckboxItem("ProcessorHwPrefetcher", "Hardware Prefetcher", 1, 1),
      CheckboxItem("ProcessorAdjacentLinePrefetch", "Adjacent Cache Line Prefetch", 1, 1),
      OneOfItem("ProcessorPowerPolicy", "Energy Performance Bias", 1, 1,
                {{0, "Performance"}, {1, "Balanced Performance"}, {2, "Balanced Power"}, {3, "Power"}}),
      OneOfItem("ProcessorX2Apic", "X2APIC", 1, 1, kOffOn),
      CheckboxItem("ProcessorAesEnable", "AES Instructions", 2, 1),
      NumericItem("ProcessorPowerLimitWatts", "Package Power Limit (W, 0 = default)", 2, 0, 0, 500),
  };
}

static json MemoryItems() {
  return {
      OneOfItem("MemoryFrequency", "Memory Frequency (MT/s)", 2, 0,
                {{0, "Auto"}, {2400, "2400"}, {2666, "2666"}, {2933, "2933"}, {3200, "3200"}, {4800, "4800"}}),
      OneOfItem("NumaEnable", "NUMA", 1, 1, kOffOn),
      OneOfItem("MemorySubNumaClustering", "Sub-NUMA Clustering", 1, 0,
                {{0, "Disabled"}, {2, "SNC2 (2 clusters)"}, {4, "SNC4 (4 clusters)"}}),
      OneOfItem("MemoryPatrolScrub", "Patrol Scrub", 1, 1, kOffOn),
      NumericItem("MemoryPatrolScrubInterval", "Patrol Scrub Interval (hours)", 1, 24, 1, 24),
      OneOfItem("MemoryRefreshRate", "Memory Refresh Rate", 1, 1, {{1, "1x"}, {2, "2x"}}),
      OneOfItem("MemoryMirrorMode", "Memory Mirroring", 1, 0,
                {{0, "Disabled"}, {1, "Full Mirror"}, {2, "Partial Mirror"}}),
      NumericItem("MemoryCorrectableErrorThreshold", "Correctable Error Threshold", 2, 10, 1, 0x7FFF),
      CheckboxItem("MemoryTestOnBoot", "Memory Test on Fast Boot", 1, 0),
      OrderedListItem("MemoryChannelInterleave", "Channel Interleave Order", 1,
                      {{0, "Channel A"}, {1, "Channel B"}, {2, "Channel C"}, {3, "Channel D"}}),
  };
}

static json PcieItems() {
  return {
      OneOfItem("PcieAspm", "PCIe ASPM Support", 1, 0,
                {{0, "Disabled"}, {1, "L0s"}, {2, "L1"}, {3, "L0s and L1"}, {4, "Auto"}}),
      OneOfItem("SriovSupport", "SR-IOV Support", 1, 1, kOffOn),
      OneOfItem("PcieAbove4GDecoding", "Above 4G Decoding", 1, 1, kOffOn),
      OneOfItem("PcieMaxPayloadSize", "Maximum Payload Size", 2, 0xFFFF,
                {{0x80, "128 Bytes"}, {0x100, "256 Bytes"}, {0x200, "512 Bytes"}, {0xFFFF, "Auto"}}),
      OneOfItem("PcieMaxReadRequestSize", "Maximum Read Request Size", 2, 0x200,
                {{0x80, "128 Bytes"},
                 {0x100, "256 Bytes"},
                 {0x200, "512 Bytes"},
                 {0x400, "1024 Bytes"},
                 {0x1000, "4096 Bytes"}}),
      OneOfItem("PcieSlot1LinkSpeed", "Slot 1 Link Speed", 1, 0,
                {{0, "Auto"}, {1, "Gen1"}, {2, "Gen2"}, {3, "Gen3"}, {4, "Gen4"}, {5, "Gen5"}}),
      OneOfItem("PcieSlot2Bifurcation", "Slot 2 Bifurcation", 1, 3,
                {{0, "x16"}, {1, "x8x8"}, {2, "x4x4x4x4"}, {3, "Auto"}}),
      CheckboxItem("PcieHotPlug", "PCIe Hot Plug", 4, 1),
      OneOfItem("IommuSupport", "IOMMU (DMA Remapping)", 1, 1, kOffOn),
      OneOfItem(
          "PcieMmioHighBase", "MMIO High Base", 8, 0x20000000000ULL,
          {{0x4000000000ULL, "256G"}, {0x10000000000ULL, "1T"}, {0x20000000000ULL, "2T"}, {0x400000000000ULL, "64T"}}),
      NumericItem("PcieMmioHighLimit", "MMIO High Limit (address)", 8, 0xFFFFFFFFFFFFF000ULL, 0x1000000000ULL,
                  0xFFFFFFFFFFFFF000ULL),
      OrderedListItem(
          "OptionRomExecutionOrder", "Option ROM Execution Order", 4,
          {{0x00010000, "Onboard LAN"}, {0x00020000, "Slot 1"}, {0x00030000, "Slot 2"}, {0x00040000, "Onboard RAID"}}),
  };
}

static json BootItems() {
  // The boot timeout may take every value two bytes can hold, 0 to 65535. Boot device values begin
  // at 1, and the port values need two bytes, as 0x0101 is 257. QuietBoot is a checkbox here,
  // while the minimal profile in profiles.cpp has a one-of item of the same name.
  return {
      OneOfItem("BootMode", "Boot Mode", 1, 0, {{0, "UEFI"}, {1, "Legacy"}, {2, "Dual"}}),
      CheckboxItem("QuietBoot", "Quiet Boot", 1, 1),
      NumericItem("BootTimeout", "Setup Prompt Timeout (seconds)", 2, 5, 0, 0xFFFF),
      OneOfItem("BootNumLock", "Bootup NumLock State", 1, 0, {{0, "Off"}, {1, "On"}}),
      OrderedListItem("BootDevicePriority", "Boot Device Priority", 1,
                      {{1, "Hard Disk"}, {2, "Network"}, {3, "USB Device"}, {4, "Optical Drive"}, {5, "UEFI Shell"}}),
      OrderedListItem("PxeBootPortOrder", "PXE Boot Port Order", 2,
                      {{0x0101, "Onboard LAN Port 1"}, {0x0102, "Onboard LAN Port 2"}, {0x0301, "Slot 3 Port 1"}}),
      OneOfItem("NetworkStackIpv4", "IPv4 PXE Support", 1, 1, kOffOn),
      OneOfItem("NetworkStackIpv6", "IPv6 PXE Support", 1, 0, kOffOn),
      NumericItem("PxeRetryCount", "PXE Boot Retries", 1, 3, 0, 10),
      CheckboxItem("BootFailureRetry", "Retry Boot List on Failure", 1, 0),
  };
}

static json PlatformItems() {
  return {
      OneOfItem("SecureBoot", "Secure Boot", 1, 0, kOffOn),
      OneOfItem("TpmSupport", "TPM Device", 1, 1, kOffOn),
      OrderedListItem("TpmPcrBankPriority", "TPM PCR Bank Priority", 2,
                      {{0x000B, "SHA256"}, {0x000C, "SHA384"}, {0x0004, "SHA1"}}),
      OneOfItem("ConsoleRedirection", "Console Redirection", 1, 1, kOffOn),
      OneOfItem("ConsoleBaudRate", "Console Baud Rate", 4, 115200,
                {{9600, "9600"}, {19200, "19200"}, {38400, "38400"}, {57600, "57600"}, {115200, "115200"}}),
      OneOfItem("ConsoleTerminalType", "Terminal Type", 1, 2,
                {{0, "VT100"}, {1, "VT100+"}, {2, "VT-UTF8"}, {3, "ANSI"}}),
      CheckboxItem("WatchdogTimer", "FRB-2 Watchdog Timer", 1, 0),
      NumericItem("WatchdogTimeout", "Watchdog Timeout (seconds)", 2, 300, 60, 3600),
      OneOfItem("FanProfile", "Fan Profile", 1, 0,
                {{0, "Standard"}, {1, "Optimal"}, {2, "Full Speed"}, {3, "Heavy IO"}}),
      OneOfItem("PowerRestoreState", "Restore on AC Power Loss", 1, 2,
                {{0, "Power Off"}, {1, "Power On"}, {2, "Last State"}}),
      NumericItem("PowerCapWatts", "Platform Power Cap (W, 0 = none)", 4, 0, 0, 100000),
      OneOfItem("BmcLanMode", "BMC LAN Mode", 1, 0, {{0, "Dedicated"}, {1, "Shared"}, {2, "Failover"}}),
      CheckboxItem("IpmiSelClearOnBoot", "Clear System Event Log on Next Boot", 1, 0),
      CheckboxItem("SmbiosMemoryErrorLog", "Log Memory Errors to SMBIOS", 8, 1),
      // A text entry of the setup screens: its value is a string handle that
      // the tool lists but never writes.
      {{"name", "SystemAssetTag"},
       {"text", "Asset Tag"},
       {"record", {{"opcode", 0x1C}, {"dataType", 1}, {"values", {0x0042}}}}},
  };
}

json DemoItems() {
  json Items = json::array();
  // The braced list keeps the five arrays alive until the loop ends. Each element is pushed by
  // itself; pushing Group would nest five arrays inside Items.
  for (const json &Group : {ProcessorItems(), MemoryItems(), PcieItems(), BootItems(), PlatformItems()})
    for (const json &I : Group) Items.push_back(I);
  return Items;
}

} // namespace kelsim
