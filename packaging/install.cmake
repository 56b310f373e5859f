# SPDX-License-Identifier: MIT
# What `cmake --install` puts where. KelCfg is a root tool (sbin, section 8);
# kelsim is a user's tool (bin, sections 1 and 5); the Ansible collection goes
# where Debian's ansible looks for collections. Each file belongs to the
# component that becomes the Debian package of that name (debian/rules
# installs each component into its package).
include(GNUInstallDirs)

# Documentation goes under the package's name, where Debian keeps it, unless
# the builder chose a place.
if(NOT "$CACHE{CMAKE_INSTALL_DOCDIR}")
  set(CMAKE_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/kelcfg")
  GNUInstallDirs_get_absolute_install_dir(CMAKE_INSTALL_FULL_DOCDIR CMAKE_INSTALL_DOCDIR DOCDIR)
endif()
set(KELSIM_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/kelsim")
set(KELCFG_COMPLETIONSDIR "${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions")

# The texts that carry the version are made from man/*.in; man pages and the
# changelog are installed compressed, as Debian ships them.
add_custom_target(kelcfg_docs ALL)

# kelcfg_compressed(OUT SOURCE): configure SOURCE (a .in file takes the
# version) into the build tree and gzip it there; OUT names the .gz file.
function(kelcfg_compressed Out Source)
  get_filename_component(Name "${Source}" NAME)
  string(REGEX REPLACE "\\.in$" "" Name "${Name}")
  set(Plain "${CMAKE_BINARY_DIR}/docs/${Name}")
  if(Source MATCHES "\\.in$")
    configure_file("${Source}" "${Plain}" @ONLY)
  else()
    configure_file("${Source}" "${Plain}" COPYONLY)
  endif()
  # -n keeps the file's name and time out of the archive, so that the same
  # sources give the same package.
  add_custom_command(OUTPUT "${Plain}.gz"
                     COMMAND gzip -9 -n -k -f "${Plain}"
                     DEPENDS "${Plain}"
                     VERBATIM)
  add_custom_target("kelcfg_doc_${Name}" DEPENDS "${Plain}.gz")
  add_dependencies(kelcfg_docs "kelcfg_doc_${Name}")
  set(${Out} "${Plain}.gz" PARENT_SCOPE)
endfunction()

# kelcfg_man_page(PAGE COMPONENT): man/PAGE or man/PAGE.in, into its section.
function(kelcfg_man_page Page Component)
  set(Source "${CMAKE_SOURCE_DIR}/man/${Page}")
  if(EXISTS "${Source}.in")
    set(Source "${Source}.in")
  endif()
  kelcfg_compressed(Compressed "${Source}")
  string(REGEX MATCH "[0-9]$" Section "${Page}")
  install(FILES "${Compressed}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man${Section}" COMPONENT ${Component})
endfunction()

# The release is the newest entry of debian/changelog (read before project()).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/debian/changelog")
kelcfg_compressed(KELCFG_CHANGELOG "${CMAKE_SOURCE_DIR}/debian/changelog")
set(KELCFG_COPYRIGHT "${CMAKE_SOURCE_DIR}/debian/copyright")

install(TARGETS KelCfg RUNTIME DESTINATION "${CMAKE_INSTALL_SBINDIR}" COMPONENT kelcfg)
kelcfg_man_page(KelCfg.8 kelcfg)
install(FILES completion/KelCfg DESTINATION "${KELCFG_COMPLETIONSDIR}" COMPONENT kelcfg)
install(FILES README.md LICENSE DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT kelcfg)
install(FILES "${KELCFG_COPYRIGHT}" DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT kelcfg)
install(FILES "${KELCFG_CHANGELOG}" DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT kelcfg)

# kelcfg-apply runs KelCfg and ships beside it.
install(TARGETS kelcfg-apply RUNTIME DESTINATION "${CMAKE_INSTALL_SBINDIR}" COMPONENT kelcfg)
kelcfg_man_page(kelcfg-apply.8 kelcfg)
install(FILES completion/kelcfg-apply DESTINATION "${KELCFG_COMPLETIONSDIR}" COMPONENT kelcfg)

install(TARGETS kelsim RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT kelsim)
kelcfg_man_page(kelsim.1 kelsim)
kelcfg_man_page(kelsim-machine.5 kelsim)
install(FILES completion/kelsim DESTINATION "${KELCFG_COMPLETIONSDIR}" COMPONENT kelsim)
install(FILES "${KELCFG_COPYRIGHT}" DESTINATION "${KELSIM_INSTALL_DOCDIR}" COMPONENT kelsim)
install(FILES "${KELCFG_CHANGELOG}" DESTINATION "${KELSIM_INSTALL_DOCDIR}" COMPONENT kelsim)

# The collection's tree without its tests, where ansible-core looks for
# collections (ansible-doc and ansible-galaxy read galaxy.yml for its version);
# its package adds the copyright file and changelog.
set(KELCFG_COLLECTION "${CMAKE_SOURCE_DIR}/ansible/ansible_collections/kelvane/kelcfg")
set(KELCFG_COLLECTIONDIR "${CMAKE_INSTALL_DATAROOTDIR}/ansible/collections/ansible_collections/kelvane/kelcfg")
install(FILES "${KELCFG_COLLECTION}/galaxy.yml" "${KELCFG_COLLECTION}/README.md"
        DESTINATION "${KELCFG_COLLECTIONDIR}" COMPONENT kelcfg-ansible)
install(DIRECTORY "${KELCFG_COLLECTION}/meta" "${KELCFG_COLLECTION}/plugins" DESTINATION "${KELCFG_COLLECTIONDIR}"
        COMPONENT kelcfg-ansible PATTERN __pycache__ EXCLUDE PATTERN "*.pyc" EXCLUDE)
