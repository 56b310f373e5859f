# SPDX-License-Identifier: MIT
# The installed and packaged forms: man pages, completion, the install tree
# and the Debian packages. They look at files and at the built programs, not
# at how the code runs, so the sanitizer build leaves them to the plain one.
set(KELCFG_INSTALL_TESTS "${CMAKE_SOURCE_DIR}/tests/install")
add_test(NAME Install.ManPages
         COMMAND "${KELCFG_INSTALL_TESTS}/man_pages_test.sh" "${CMAKE_BINARY_DIR}/docs" "$<TARGET_FILE:kelsim>"
                 "$<TARGET_FILE:kelcfg-apply>")
add_test(NAME Install.Completion
         COMMAND "${KELCFG_INSTALL_TESTS}/completion_test.sh" "${CMAKE_SOURCE_DIR}" "$<TARGET_FILE:kelsim>"
                 "$<TARGET_FILE:kelcfg-apply>")
add_test(NAME Install.Tree COMMAND "${KELCFG_INSTALL_TESTS}/install_test.sh" "${CMAKE_BINARY_DIR}" "${PROJECT_VERSION}")
add_test(NAME Install.Packages
         COMMAND "${KELCFG_INSTALL_TESTS}/package_test.sh" "${CMAKE_SOURCE_DIR}" "${PROJECT_VERSION}")
