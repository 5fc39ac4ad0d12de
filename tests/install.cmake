# SPDX-License-Identifier: MIT
# The installed program, started through its link in bin/.
if(TARGET vesk_e2e_test)
  add_test(NAME install_runs
           COMMAND ${CMAKE_SOURCE_DIR}/tools/check_install.sh ${CMAKE_BINARY_DIR}
                   $<TARGET_FILE:vesk_e2e_test>)
  set_tests_properties(install_runs PROPERTIES LABELS e2e TIMEOUT 120)
endif()
