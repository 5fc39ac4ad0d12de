# SPDX-License-Identifier: MIT
# End-to-end tests under a Wayland compositor: weston on its X11 backend in the
# test's own Xvfb, the program on weston's socket. Each case runs Xvfb, weston
# (pixman) and the program (llvmpipe with two threads).
if(TARGET vesk)
  add_executable(vesk_e2e_wayland_test
    ${CMAKE_CURRENT_LIST_DIR}/e2e/program_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/e2e/weston.cpp
    ${CMAKE_CURRENT_LIST_DIR}/e2e/wayland_test.cpp)
  target_link_libraries(vesk_e2e_wayland_test PRIVATE vesk_e2e_harness GTest::gtest_main)
  target_compile_definitions(vesk_e2e_wayland_test PRIVATE VESK_E2E_PROGRAM="$<TARGET_FILE:vesk>")
  add_dependencies(vesk_e2e_wayland_test vesk)
  if(TARGET default_picture)
    add_dependencies(vesk_e2e_wayland_test default_picture)
  endif()
  gtest_discover_tests(vesk_e2e_wayland_test
    TEST_PREFIX "e2e."
    PROPERTIES LABELS "e2e" TIMEOUT 120 PROCESSORS 2)
endif()
