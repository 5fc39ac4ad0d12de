# SPDX-License-Identifier: MIT
# End-to-end tests on KDE Plasma: kwin_wayland nested in the test's own Xvfb and plasmashell on
# it, run as an ordinary user, with the build installed into the session's directory and the
# wallpaper package copied into the user's ~/.local. A suite shares one session, so CTest runs
# each suite as one test. Only where the wallpaper is built and Plasma is installed.
find_program(VESK_PLASMASHELL plasmashell)
# The sway library (the process guard, WaitUntil) is defined in e2e_sway.cmake, read after this.
if(TARGET vesk AND TARGET veskplasma AND TARGET vesk_e2e_harness AND VESK_PLASMASHELL)
  add_executable(vesk_e2e_plasma_test
    ${CMAKE_CURRENT_LIST_DIR}/e2e/plasma.cpp
    ${CMAKE_CURRENT_LIST_DIR}/e2e/plasma_test.cpp)
  target_link_libraries(vesk_e2e_plasma_test PRIVATE vesk_e2e_sway vesk_loader_fixtures
                        GTest::gtest_main)
  target_compile_definitions(vesk_e2e_plasma_test PRIVATE
    VESK_E2E_BUILD_DIR="${CMAKE_BINARY_DIR}"
    VESK_E2E_CMAKE="${CMAKE_COMMAND}")
  add_dependencies(vesk_e2e_plasma_test vesk veskplasma)
  if(TARGET default_picture)
    add_dependencies(vesk_e2e_plasma_test default_picture)
  endif()
  # kwin, plasmashell (both on llvmpipe) and one or two vesks of two threads.
  foreach(suite PlasmaWallpaperTest PlasmaTwoScreensTest PlasmaNoMultitextureTest
                PlasmaLockScreenTest)
    add_test(NAME e2e_plasma.${suite} COMMAND vesk_e2e_plasma_test --gtest_filter=${suite}.*)
    set_tests_properties(e2e_plasma.${suite} PROPERTIES
      LABELS "e2e;plasma" TIMEOUT 300 PROCESSORS 4 FIXTURES_REQUIRED e2e_left
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endforeach()
endif()
