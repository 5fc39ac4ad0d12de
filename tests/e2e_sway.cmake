# SPDX-License-Identifier: MIT
# End-to-end tests under sway, the layer-shell compositor: sway on its X11
# backend in the test's own Xvfb, run as an ordinary user with its clients.
# A suite shares one sway, so CTest runs each suite as one test.
# XFixes reads the pointer image the X server shows.
pkg_check_modules(VESK_E2E_XFIXES REQUIRED IMPORTED_TARGET xfixes)
if(TARGET vesk AND TARGET vesk_e2e_harness)
  add_library(vesk_e2e_sway STATIC
    ${CMAKE_CURRENT_LIST_DIR}/e2e/json.cpp
    ${CMAKE_CURRENT_LIST_DIR}/e2e/sway.cpp)
  target_link_libraries(vesk_e2e_sway PUBLIC vesk_e2e_harness PRIVATE PkgConfig::VESK_E2E_XFIXES)

  # The harness itself: outputs, a client, input, and the clean-up of a
  # killed test.
  add_executable(vesk_e2e_sway_test
    ${CMAKE_CURRENT_LIST_DIR}/e2e/sway_harness_test.cpp)
  # The layer modes, --wallpaper and --overlay; weston for the compositor that
  # has no layer-shell.
  add_executable(vesk_e2e_layer_test
    ${CMAKE_CURRENT_LIST_DIR}/e2e/weston.cpp
    ${CMAKE_CURRENT_LIST_DIR}/e2e/layer_shell_test.cpp)
  foreach(target vesk_e2e_sway_test vesk_e2e_layer_test)
    target_link_libraries(${target} PRIVATE vesk_e2e_sway GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE VESK_E2E_PROGRAM="$<TARGET_FILE:vesk>")
    add_dependencies(${target} vesk)
    if(TARGET default_picture)
      add_dependencies(${target} default_picture)
    endif()
  endforeach()

  # sway, grim and one or two programs of two llvmpipe threads each (a
  # wallpaper or an overlay on two outputs; a terminal).
  add_test(NAME e2e_sway.JsonValueTest COMMAND vesk_e2e_sway_test --gtest_filter=JsonValueTest.*)
  set_tests_properties(e2e_sway.JsonValueTest PROPERTIES LABELS "e2e;sway" TIMEOUT 30)
  foreach(suite SwayHarnessTest SwayGuardKillTest)
    add_test(NAME e2e_sway.${suite} COMMAND vesk_e2e_sway_test --gtest_filter=${suite}.*)
    set_tests_properties(e2e_sway.${suite} PROPERTIES
      LABELS "e2e;sway" TIMEOUT 240 PROCESSORS 4
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endforeach()
  foreach(suite WallpaperTest Ends/OverlayTest OverlaySessionTest IdleTest Cases/NoGLTest
                StandAloneTest Modes/ShellWindowTest LayerRefusalTest)
    string(REPLACE "/" "." name ${suite})
    add_test(NAME e2e_layer.${name} COMMAND vesk_e2e_layer_test --gtest_filter=${suite}.*)
    set_tests_properties(e2e_layer.${name} PROPERTIES
      LABELS "e2e;sway" TIMEOUT 300 PROCESSORS 4
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endforeach()
endif()
