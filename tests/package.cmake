# SPDX-License-Identifier: MIT
# The Debian package: built with CPack, checked with lintian and the manual page tools, then
# installed with apt-get into a throw-away Debian root (debootstrap), run on a private X
# server stand-alone and as a screensaver hack, purged, and the root compared with what it
# was before. About two minutes, most of it debootstrap and apt-get fetching packages.
if(TARGET vesk_e2e_test)
  add_test(NAME package_install_run_purge
           COMMAND ${CMAKE_SOURCE_DIR}/tools/check_package.sh ${CMAKE_BINARY_DIR}
                   $<TARGET_FILE:vesk_e2e_test>)
  set_tests_properties(package_install_run_purge PROPERTIES LABELS package TIMEOUT 900
                                                            PROCESSORS 2)
endif()
