# SPDX-License-Identifier: MIT
# The test suite: one test binary (unit tests and command-line case tables),
# the CLI suites once more under `kelsim exec`, the helper programs of those
# tests, kelcfg-apply's and the Ansible module's tests, and the checks of the
# installed forms. Included by the top CMakeLists.txt
# when KELCFG_TESTS is on.
find_package(GTest REQUIRED)
enable_testing()
include(GoogleTest)
file(GLOB TEST_SOURCES CONFIGURE_DEPENDS tests/*.cpp)
add_executable(kelcfg_tests ${TEST_SOURCES})
target_include_directories(kelcfg_tests PRIVATE tests)
target_precompile_headers(kelcfg_tests PRIVATE <nlohmann/json.hpp> <gtest/gtest.h> <string> <vector>)
# The tests' own code needs neither optimisation nor instrumentation, and is
# the slowest part of the build with them; the tool and the emulator it
# drives are built as configured.
target_compile_options(kelcfg_tests PRIVATE -O0 $<$<BOOL:${KELCFG_SANITIZE}>:-fno-sanitize=all>)
target_link_libraries(kelcfg_tests PRIVATE kel_emulated GTest::gtest GTest::gmock GTest::gtest_main util)
target_compile_definitions(kelcfg_tests PRIVATE
  KELSIM_PATH="$<TARGET_FILE:kelsim>"
  KELCFG_HW_PATH="$<TARGET_FILE:KelCfg>"
  SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(kelcfg_tests kelsim KelCfg)
gtest_discover_tests(kelcfg_tests DISCOVERY_TIMEOUT 60)
# The CLI suites once more, on the shipped binary under `kelsim exec`; not
# the CliAlloc suites, whose allocation failures (--fail-alloc) exist only for
# the tool inside `kelsim run`.
gtest_discover_tests(kelcfg_tests TEST_PREFIX "exec:" TEST_FILTER "Cli*-CliAlloc*"
                     PROPERTIES ENVIRONMENT "KELCFG_TEST_MODE=exec" DISCOVERY_TIMEOUT 60)

# A program that raises software SMIs as told, for the tests of kelsim exec.
add_executable(out_port tests/programs/out_port.cpp)
target_include_directories(out_port PRIVATE include)
# Its death by the signal is what the tests look at, not a sanitizer's report.
target_compile_options(out_port PRIVATE -fno-sanitize=all)
target_link_options(out_port PRIVATE -fno-sanitize=all)
target_compile_definitions(kelcfg_tests PRIVATE OUT_PORT_PATH="$<TARGET_FILE:out_port>")
add_dependencies(kelcfg_tests out_port)
# A program that makes a system call by the 32-bit or the x32 convention.
add_executable(compat_syscall tests/programs/compat_syscall.cpp)
target_compile_options(compat_syscall PRIVATE -fno-sanitize=all)
target_link_options(compat_syscall PRIVATE -fno-sanitize=all)
target_compile_definitions(kelcfg_tests PRIVATE COMPAT_SYSCALL_PATH="$<TARGET_FILE:compat_syscall>")
add_dependencies(kelcfg_tests compat_syscall)
# kelcfg-apply's readers of a dump and of efivarfs, tested in-process too;
# its folder is published to the tests alone.
set(KEL_APPLY_ROOT "${CMAKE_BINARY_DIR}/layers/apply")
file(MAKE_DIRECTORY "${KEL_APPLY_ROOT}")
file(CREATE_LINK "${CMAKE_SOURCE_DIR}/apply" "${KEL_APPLY_ROOT}/apply" SYMBOLIC)
target_sources(kelcfg_tests PRIVATE apply/dump_state.cpp apply/kept_entries.cpp)
target_include_directories(kelcfg_tests PRIVATE "${KEL_APPLY_ROOT}")
# kelcfg-apply, run by its tests under `kelsim exec`.
target_compile_definitions(kelcfg_tests PRIVATE KELCFG_APPLY_PATH="$<TARGET_FILE:kelcfg-apply>")
add_dependencies(kelcfg_tests kelcfg-apply)
# The Ansible module under ansible-playbook, the collection's ansible-test
# sanity, and the installed forms, once, in the plain build.
if(NOT KELCFG_SANITIZE)
  add_test(NAME ansible.kelcfg_settings
           COMMAND ${CMAKE_SOURCE_DIR}/tests/ansible/kelcfg_settings_test.py $<TARGET_FILE:kelsim>
                   $<TARGET_FILE:KelCfg> $<TARGET_FILE:kelcfg-apply> ${CMAKE_SOURCE_DIR})
  add_test(NAME ansible.sanity COMMAND ${CMAKE_SOURCE_DIR}/tests/ansible/sanity_test.sh ${CMAKE_SOURCE_DIR})
  # The layout of the C++ sources, as .clang-format says (scripts/format.sh
  # --fix lays them out so).
  add_test(NAME Format.ClangFormat COMMAND ${CMAKE_SOURCE_DIR}/scripts/format.sh)
  include(tests/install/tests.cmake)
endif()

