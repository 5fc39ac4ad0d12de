# SPDX-License-Identifier: MIT
# End-to-end tests of the GNOME Shell extension: a nested gnome-shell 43 in the
# test's own Xvfb, run as an ordinary user with buses of its own, the build
# installed into a scratch prefix that the session reads the extension from.
# A suite shares one shell, so CTest runs each suite as one test.
find_program(VESK_GNOME_SHELL gnome-shell)
if(TARGET vesk AND TARGET vesk_e2e_sway AND VESK_GNOME_SHELL)
  # The harness, for these tests and the GNOME benchmark.
  add_library(vesk_e2e_gnome STATIC ${CMAKE_CURRENT_LIST_DIR}/e2e/gnome_shell.cpp)
  target_link_libraries(vesk_e2e_gnome PUBLIC vesk_e2e_sway)
  target_compile_definitions(vesk_e2e_gnome PUBLIC
    VESK_E2E_BUILD_DIR="${CMAKE_BINARY_DIR}"
    VESK_E2E_CMAKE="${CMAKE_COMMAND}")
  add_executable(vesk_e2e_gnome_test ${CMAKE_CURRENT_LIST_DIR}/e2e/gnome_shell_test.cpp)
  target_link_libraries(vesk_e2e_gnome_test PRIVATE vesk_e2e_gnome vesk_loader_fixtures GTest::gtest_main)
  add_dependencies(vesk_e2e_gnome_test vesk gnome_extension_schema)
  if(TARGET default_picture)
    add_dependencies(vesk_e2e_gnome_test default_picture)
  endif()
  # The shell and one vesk of two llvmpipe threads per monitor. Each suite runs alone: on a
  # machine loaded by the rest of the suite the nested shell's input and the text reader of
  # its screen fell behind their waits.
  foreach(suite GnomeDesktopTest GnomeFailureTest GnomeScaleTest GnomeNoGlTest)
    add_test(NAME e2e_gnome.${suite} COMMAND vesk_e2e_gnome_test --gtest_filter=${suite}.*)
    set_tests_properties(e2e_gnome.${suite} PROPERTIES
      LABELS "e2e;gnome" TIMEOUT 300 PROCESSORS 4 RUN_SERIAL TRUE
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
      FIXTURES_REQUIRED e2e_left)
  endforeach()
endif()
