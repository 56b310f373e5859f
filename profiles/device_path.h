// SPDX-License-Identifier: MIT
// UEFI device paths for the built-in profiles' boot options, built node by
// node so that each reads like the path a real firmware stores.
#ifndef KELSIM_DEVICE_PATH_H
#define KELSIM_DEVICE_PATH_H

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

#include "base.h"

namespace kelsim {

class DevicePath {
public:
  DevicePath &PciRoot(uint32_t Uid);
  DevicePath &Pci(uint8_t Device, uint8_t Function);
  DevicePath &Nvme(uint32_t Namespace, uint64_t Eui64);
  DevicePath &Sata(uint16_t Port);
  DevicePath &Usb(uint8_t ParentPort, uint8_t Interface);
  DevicePath &Mac(const std::array<uint8_t, 6> &Address);
  DevicePath &Ipv4();
  DevicePath &Ipv6();
  DevicePath &GptPartition(uint32_t Number, uint64_t Start, uint64_t Size, const EFI_GUID &Signature);
  DevicePath &CdromEntry(uint32_t Entry, uint64_t Start, uint64_t Size);
  DevicePath &File(const std::string &Path);
  DevicePath &FirmwareVolume(const EFI_GUID &Volume);
  DevicePath &FirmwareFile(const EFI_GUID &File);
  // The nodes and the end-of-entire-path node, as hexadecimal.
  std::string Hex() const;

private:
  DevicePath &Node(uint8_t Type, uint8_t SubType, const std::vector<uint8_t> &Data);
  std::vector<uint8_t> bytes_;
};

} // namespace kelsim

#endif
