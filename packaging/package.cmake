# SPDX-License-Identifier: MIT
# Debian packages through CPack: `cmake --build build --target package` makes
# kelcfg_VERSION_ARCH.deb (the tool) and kelsim_VERSION_ARCH.deb (the emulated
# machine) from the install components of install.cmake.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelcfg)
set(CPACK_PACKAGE_VENDOR "The KelCfg developers")
set(CPACK_PACKAGE_CONTACT "${KELCFG_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL kelcfg kelsim)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SOURCE kelcfg)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_KELCFG_PACKAGE_NAME kelcfg)
set(CPACK_DEBIAN_KELCFG_PACKAGE_SECTION admin)
set(CPACK_COMPONENT_KELCFG_DESCRIPTION
    "read and change a server's firmware setup settings
KelCfg reads and changes, from the running Linux system and without a
reboot, what is otherwise set in the firmware's setup screens: single setup
items, configuration files, the defaults, the UEFI boot order and boot group
orders, the platform language, the firmware passwords and the flash lock.
It talks to the firmware through a mailbox in physical memory and a software
SMI, and runs as root on servers whose firmware carries that service.")

set(CPACK_DEBIAN_KELSIM_PACKAGE_NAME kelsim)
set(CPACK_DEBIAN_KELSIM_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_KELSIM_DESCRIPTION
    "emulated machine for KelCfg
kelsim emulates a server whose firmware serves every request of KelCfg. A
machine is a JSON file that keeps its state between runs; kelsim runs KelCfg
against it, injects firmware and platform faults, and traces every request,
so that a configuration file can be tried on a copy of a machine before a
rollout.")

include(CPack)
