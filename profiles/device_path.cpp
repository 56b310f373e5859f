// SPDX-License-Identifier: MIT
#include "device_path.h"

#include <string.h>

#include "emulator/machine_codec.h"

namespace kelsim {

namespace {

// Device path node types and sub-types.
enum : uint8_t { kHardware = 1, kAcpi = 2, kMessaging = 3, kMedia = 4, kEnd = 0x7F };
enum : uint8_t { kHwPci = 1 };
enum : uint8_t { kAcpiHid = 1 };
enum : uint8_t { kMsgUsb = 5, kMsgMac = 11, kMsgIpv4 = 12, kMsgIpv6 = 13, kMsgSata = 18, kMsgNvme = 23 };
enum : uint8_t { kMediaHd = 1, kMediaCdrom = 2, kMediaFile = 4, kMediaFvFile = 6, kMediaFv = 7 };
// The upper half is the number 0A03 and the lower half, 0x41D0, the letters PNP; stored low byte
// first it reads D0 41 03 0A.
constexpr uint32_t kPnp0A03 = 0x0A0341D0; // PCI root bridge, EISA-compressed

// Collects the data of one node. The methods return the object itself, so calls chain in the order
// in which the fields lie in the node.
class Bytes {
public:
  // Writes the low Count bytes of Value, lowest first: Le(0x1680, 8) gives 80 16 and six zeros.
  // Count must not exceed 8, the width of Value.
  Bytes &Le(uint64_t Value, int Count) {
    for (int I = 0; I < Count; I++) data.push_back((uint8_t)(Value >> (8 * I)));
    return *this;
  }
  Bytes &Guid(const EFI_GUID &G) {
    uint8_t Raw[sizeof G];
    memcpy(Raw, &G, sizeof G);
    data.insert(data.end(), Raw, Raw + sizeof G);
    return *this;
  }
  Bytes &Zeros(size_t Count) {
    data.insert(data.end(), Count, 0);
    return *this;
  }
  std::vector<uint8_t> data;
};

} // namespace

DevicePath &DevicePath::Node(uint8_t Type, uint8_t SubType, const std::vector<uint8_t> &Data) {
  // The length counts the four header bytes as well, so the two data bytes of Pci give 6, stored
  // as 06 00. The field has 16 bits, so Data may hold at most 65531 bytes.
  size_t Length = 4 + Data.size();
  bytes_.push_back(Type);
  bytes_.push_back(SubType);
  bytes_.push_back((uint8_t)Length);
  bytes_.push_back((uint8_t)(Length >> 8));
  bytes_.insert(bytes_.end(), Data.begin(), Data.end());
  return *this;
}

DevicePath &DevicePath::PciRoot(uint32_t Uid) {
  return Node(kAcpi, kAcpiHid, Bytes().Le(kPnp0A03, 4).Le(Uid, 4).data);
}

DevicePath &DevicePath::Pci(uint8_t Device, uint8_t Function) {
  // The node stores the function before the device, the reverse of the parameters: Pci(0x1D, 0)
  // gives 00 1D.
  return Node(kHardware, kHwPci, Bytes().Le(Function, 1).Le(Device, 1).data);
}

DevicePath &DevicePath::Nvme(uint32_t Namespace, uint64_t Eui64) {
  return Node(kMessaging, kMsgNvme, Bytes().Le(Namespace, 4).Le(Eui64, 8).data);
}

DevicePath &DevicePath::Sata(uint16_t Port) {
  // 0xFFFF stands for a drive attached without a port multiplier; the last field is the logical
  // unit.
  return Node(kMessaging, kMsgSata, Bytes().Le(Port, 2).Le(0xFFFF, 2).Le(0, 2).data);
}

DevicePath &DevicePath::Usb(uint8_t ParentPort, uint8_t Interface) {
  return Node(kMessaging, kMsgUsb, Bytes().Le(ParentPort, 1).Le(Interface, 1).data);
}

DevicePath &DevicePath::Mac(const std::array<uint8_t, 6> &Address) {
  Bytes B;
  for (uint8_t Octet : Address) B.Le(Octet, 1);
  // The address field is 32 bytes whatever the address length, so six octets are followed by 26
  // zeros.
  return Node(kMessaging, kMsgMac, B.Zeros(32 - Address.size()).Le(1, 1).data); // interface type: Ethernet
}

// An unconfigured address: the firmware takes one by DHCP when it boots.
DevicePath &DevicePath::Ipv4() { return Node(kMessaging, kMsgIpv4, Bytes().Zeros(14).Le(0, 1).Zeros(8).data); }

DevicePath &DevicePath::Ipv6() {
  return Node(kMessaging, kMsgIpv6, Bytes().Zeros(38).Le(0, 1).Le(0, 1).Zeros(16).data);
}

DevicePath &DevicePath::GptPartition(uint32_t Number, uint64_t Start, uint64_t Size, const EFI_GUID &Signature) {
  // Partition format 2: GPT; signature type 2: GUID.
  return Node(kMedia, kMediaHd, Bytes().Le(Number, 4).Le(Start, 8).Le(Size, 8).Guid(Signature).Le(2, 1).Le(2, 1).data);
}

DevicePath &DevicePath::CdromEntry(uint32_t Entry, uint64_t Start, uint64_t Size) {
  return Node(kMedia, kMediaCdrom, Bytes().Le(Entry, 4).Le(Start, 8).Le(Size, 8).data);
}

DevicePath &DevicePath::File(const std::string &Path) {
  Bytes B;
  // The path is stored as 16-bit characters with a 16-bit zero at the end. The cast keeps a
  // negative char from being sign-extended into the high byte.
  for (char C : Path) B.Le((uint8_t)C, 2);
  return Node(kMedia, kMediaFile, B.Le(0, 2).data);
}

DevicePath &DevicePath::FirmwareVolume(const EFI_GUID &Volume) {
  return Node(kMedia, kMediaFv, Bytes().Guid(Volume).data);
}

DevicePath &DevicePath::FirmwareFile(const EFI_GUID &File) {
  return Node(kMedia, kMediaFvFile, Bytes().Guid(File).data);
}

std::string DevicePath::Hex() const {
  // Works on a copy, so the end node is not left in bytes_ and further nodes may still be added
  // after a call.
  std::vector<uint8_t> All = bytes_;
  const uint8_t End[] = {kEnd, 0xFF, 0x04, 0x00};
  All.insert(All.end(), End, End + sizeof End);
  return BytesToHex(All);
}

} // namespace kelsim
