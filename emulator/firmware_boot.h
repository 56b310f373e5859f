// SPDX-License-Identifier: MIT
// What the firmware does to its variables when the machine starts again: it
// puts back the variables it owns that a run deleted (the reset of all
// defaults deletes the boot order, the boot options it names and both group
// orders).
#ifndef KELSIM_FIRMWARE_BOOT_H
#define KELSIM_FIRMWARE_BOOT_H

#include "machine.h"

namespace kelsim {

// Boots M. A firmware rebuilds its boot options by finding the boot devices;
// the machine file describes no devices apart from the boot options
// themselves, so Devices (a profile's machine, or null) stands for them: its
// boot options that M lacks are the ones the firmware finds again.
// Everything else follows rules that need no devices:
// - no BootOrder: every boot option of the store, by ascending number;
// - no group order: the firmware's standard order of the six groups;
// - no PlatformLang, or one that PlatformLangCodes does not offer: the first
//   offered code.
// Variables that exist are left as they are, but for the two of the boot
// itself: BootNext is taken and deleted, and BootCurrent (boot service and
// runtime access, read-only) names the option started: BootNext's, else the
// first active one of the boot order; none when there is no such option.
void BootMachine(Machine &M, const Machine *Devices);

} // namespace kelsim

#endif
