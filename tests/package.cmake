# SPDX-License-Identifier: MIT
# The Debian package, as three tests: package_build makes it with CPack (a fixture the other
# two need); package_contents checks its files, Depends, lintian, the manual page and the
# program unpacked from it, everywhere; package_install_run_purge installs it with apt-get
# into a throw-away Debian root (debootstrap), runs it on a private X server stand-alone and
# as a screensaver hack, purges it and compares the root with what it was before: about two
# minutes, most of it debootstrap and apt-get fetching packages. Where no root can be made
# (not root, no debootstrap, no mirror) that test is reported as skipped, with the reason.
if(TARGET vesk_e2e_test)
  set(VESK_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package-check)
  add_test(NAME package_build
           COMMAND ${CMAKE_SOURCE_DIR}/tools/check_package.sh build ${CMAKE_BINARY_DIR}
                   ${VESK_PACKAGE_DIR})
  set_tests_properties(package_build PROPERTIES LABELS package TIMEOUT 300
                                                FIXTURES_SETUP vesk_package)
  add_test(NAME package_contents
           COMMAND ${CMAKE_SOURCE_DIR}/tools/check_package.sh contents ${CMAKE_BINARY_DIR}
                   ${VESK_PACKAGE_DIR} $<TARGET_FILE:vesk_e2e_test>)
  set_tests_properties(package_contents PROPERTIES LABELS package TIMEOUT 300 PROCESSORS 2
                                                   FIXTURES_REQUIRED vesk_package)
  add_test(NAME package_install_run_purge
           COMMAND ${CMAKE_SOURCE_DIR}/tools/check_package.sh root ${CMAKE_BINARY_DIR}
                   ${VESK_PACKAGE_DIR} $<TARGET_FILE:vesk_e2e_test>)
  set_tests_properties(package_install_run_purge PROPERTIES LABELS package TIMEOUT 900
                       PROCESSORS 2 FIXTURES_REQUIRED vesk_package SKIP_RETURN_CODE 77)
endif()
