// SPDX-License-Identifier: MIT
// The demo server's UEFI variables: boot options of every usual kind, the
// boot order, both boot group orders and the platform languages.
#include "demo_profile.h"

#include "KelSmiFlashInfo.h"
#include "device_path.h"
#include "emulator/load_option.h"
#include "emulator/machine.h"
#include "profile_builder.h"

namespace kelsim {

using nlohmann::json;

// Identities of this firmware's own volume and applications.
static const EFI_GUID kMainVolume = {0x3F6C2E1A, 0x94B7, 0x4C58, {0x8E, 0x21, 0x5D, 0x0A, 0x7B, 0x93, 0x64, 0xC2}};
static const EFI_GUID kShellApp = {0xA7D94E30, 0x1C2B, 0x4F86, {0x9B, 0x5E, 0x03, 0x6A, 0xD1, 0x48, 0xE2, 0x7F}};
static const EFI_GUID kSetupApp = {0x51B0C8E9, 0x6D3A, 0x4A17, {0xB2, 0x94, 0x8F, 0x1E, 0x60, 0xC7, 0x3D, 0x25}};
static const EFI_GUID kEspPartition = {0x9E1B4F77, 0x2A63, 0x4D0C, {0x8A, 0x15, 0xC3, 0x7E, 0x92, 0x04, 0xB6, 0x58}};

// Two sets of attributes meet here: the outer 7 belongs to the UEFI variable (non-volatile, boot
// and runtime access), while Attributes goes into the load option itself and says, for example,
// whether it is active. Path needs only its real nodes, because Hex adds the end node.
static json BootOption(const char *Name, uint32_t Attributes, const char *Description, const DevicePath &Path) {
  return {{"name", Name},
          {"guid", "global"},
          {"attributes", 7},
          {"loadOption", {{"attributes", Attributes}, {"description", Description}, {"devicePath", Path.Hex()}}}};
}

// The digits of each name are the number by which BootOrder in DemoVariables refers to it, so an
// option added or removed here needs the same change there. Boot0006 has attributes 0, so it
// stands in the boot order without being active.
static json BootOptions() {
  // Both PXE options use this address, so they name the same network port.
  const std::array<uint8_t, 6> Lan1 = {0x3C, 0xEC, 0xEF, 0x1A, 0x52, 0x10};
  return {
      BootOption("Boot0000", kLoadOptionActive, "UEFI OS (NVMe SSD, M.2 Slot 1)",
                 DevicePath()
                     .PciRoot(0)
                     .Pci(0x1D, 0)
                     .Pci(0, 0)
                     .Nvme(1, 0x0025388B91B2C4D1ULL)
                     .GptPartition(1, 2048, 1048576, kEspPartition)
                     .File("\\EFI\\BOOT\\BOOTX64.EFI")),
      BootOption("Boot0001", kLoadOptionActive, "UEFI PXE IPv4: Onboard LAN Port 1",
                 DevicePath().PciRoot(0).Pci(0x1C, 0).Pci(0, 0).Mac(Lan1).Ipv4()),
      BootOption("Boot0002", kLoadOptionActive, "UEFI USB: USB Flash Drive",
                 DevicePath().PciRoot(0).Pci(0x14, 0).Usb(3, 0)),
      BootOption("Boot0003", kLoadOptionActive, "UEFI SATA: Optical Drive",
                 DevicePath().PciRoot(0).Pci(0x17, 0).Sata(4).CdromEntry(1, 0x1B, 0x1680)),
      BootOption("Boot0004", kLoadOptionActive, "UEFI Shell",
                 DevicePath().FirmwareVolume(kMainVolume).FirmwareFile(kShellApp)),
      BootOption("Boot0005", kLoadOptionActive | kLoadOptionHidden, "Enter Setup",
                 DevicePath().FirmwareVolume(kMainVolume).FirmwareFile(kSetupApp)),
      BootOption("Boot0006", 0, "UEFI PXE IPv6: Onboard LAN Port 1",
                 DevicePath().PciRoot(0).Pci(0x1C, 0).Pci(0, 0).Mac(Lan1).Ipv6()),
  };
}

static json GroupOrder(const char *Name, uint8_t First) {
  return {{"name", Name}, {"guid", "kel"}, {"attributes", 7}, {"uint8", StandardGroupOrder(First)}};
}

static json DemoVariables() {
  json Variables = {
      {{"name", "BootOrder"}, {"guid", "global"}, {"attributes", 7}, {"uint16", {0, 1, 2, 3, 4, 5, 6}}},
  };
  for (const json &Option : BootOptions()) Variables.push_back(Option);
  Variables.push_back(GroupOrder("UefiBootGroupOrder", BM_MENU_TYPE_UEFI_MIN));
  Variables.push_back(GroupOrder("LegacyBootGroupOrder", BM_MENU_TYPE_LEGACY_MIN));
  Variables.push_back({{"name", "PlatformLang"}, {"guid", "global"}, {"attributes", 7}, {"ascii", "en-US"}});
  Variables.push_back(
      {{"name", "PlatformLangCodes"}, {"guid", "global"}, {"attributes", 6}, {"ascii", "en-US;zh-CN;fr-FR"}});
  // The global variables every UEFI system has: the boot menu's timeout in
  // seconds, and what the firmware publishes for the running system alone
  // (boot service and runtime access, read-only): Secure Boot off, keys
  // enrolled (user mode), and what OsIndications may ask for (boot to the
  // setup menu, capsule updates, capsule result variables).
  Variables.push_back({{"name", "Timeout"}, {"guid", "global"}, {"attributes", 7}, {"uint16", {5}}});
  for (const char *Name : {"SecureBoot", "SetupMode"})
    Variables.push_back({{"name", Name}, {"guid", "global"}, {"attributes", 6}, {"readOnly", true}, {"uint8", {0}}});
  Variables.push_back({{"name", "OsIndicationsSupported"},
                       {"guid", "global"},
                       {"attributes", 6},
                       {"readOnly", true},
                       {"hex", "1900000000000000"}});
  return Variables;
}

json DemoProfile() { return ProfileDocument(DemoItems(), DemoVariables()); }

} // namespace kelsim
