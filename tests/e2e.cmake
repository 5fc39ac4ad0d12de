# SPDX-License-Identifier: MIT
# End-to-end tests: the real program on private Xvfb screens, driven with real
# input through XTest. Every test case is its own CTest test with its own
# server, so `ctest -j` runs them side by side.
pkg_check_modules(VESK_E2E_X REQUIRED IMPORTED_TARGET x11 xtst xdamage)

add_library(vesk_e2e_harness STATIC
  ${CMAKE_CURRENT_LIST_DIR}/e2e/compositor_start.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e/frame_counter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e/image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e/ocr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e/process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e/process_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e/session_user.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e/stand_in_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e/x_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e/xvfb.cpp)
target_link_libraries(vesk_e2e_harness PUBLIC PkgConfig::VESK_E2E_X)

add_executable(vesk_e2e_harness_test ${CMAKE_CURRENT_LIST_DIR}/e2e/harness_test.cpp)
target_link_libraries(vesk_e2e_harness_test PRIVATE vesk_e2e_harness GTest::gtest_main)
gtest_discover_tests(vesk_e2e_harness_test
  TEST_PREFIX "e2e_harness."
  PROPERTIES LABELS "e2e" TIMEOUT 60 FIXTURES_REQUIRED e2e_left)

if(TARGET vesk)
  add_executable(vesk_e2e_test
    ${CMAKE_CURRENT_LIST_DIR}/e2e/program_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/e2e/shell_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/e2e/startup_failure_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/e2e/picture_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/e2e/hosted_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/e2e/chosen_picture_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/e2e/library_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/e2e/permission_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/e2e/held_listing_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/e2e/slideshow_test.cpp)
  # Preloaded into the program by the library and held-listing tests: holds a
  # folder's listing back.
  add_library(vesk_hold_listing MODULE ${CMAKE_CURRENT_LIST_DIR}/e2e/hold_listing.c)
  target_link_libraries(vesk_hold_listing PRIVATE ${CMAKE_DL_LIBS})
  set_target_properties(vesk_hold_listing PROPERTIES PREFIX "")
  # And this one logs every open under a folder, a file's that is gone too.
  add_library(vesk_open_log MODULE ${CMAKE_CURRENT_LIST_DIR}/e2e/open_log.c)
  target_link_libraries(vesk_open_log PRIVATE ${CMAKE_DL_LIBS})
  set_target_properties(vesk_open_log PROPERTIES PREFIX "")
  # The program's picture library names the seed variable; the loader
  # fixtures write pictures.
  target_link_libraries(vesk_e2e_test PRIVATE vesk_e2e_harness vesk_picture vesk_loader_fixtures
                        GTest::gtest_main)
  target_compile_definitions(vesk_e2e_test PRIVATE VESK_E2E_PROGRAM="$<TARGET_FILE:vesk>"
                             VESK_E2E_VERSION="${PROJECT_VERSION}"
                             VESK_E2E_HOLD_LISTING="$<TARGET_FILE:vesk_hold_listing>"
                             VESK_E2E_OPEN_LOG="$<TARGET_FILE:vesk_open_log>")
  add_dependencies(vesk_e2e_test vesk vesk_hold_listing vesk_open_log)
  # The picture the program shows is drawn at build time beside it.
  if(TARGET default_picture)
    add_dependencies(vesk_e2e_test default_picture)
  endif()
  # Each case runs Xvfb and llvmpipe with two threads; PROCESSORS keeps
  # `ctest -j` from starting more of them than the machine has cores. The
  # main-window cases (start, map, frame loop, Esc) double as the smoke run
  # that a sanitizer build runs: label e2e-smoke, which `-L e2e` matches too
  # (a list of labels would not survive the discovery's PROPERTIES).
  set(VESK_E2E_SMOKE "Screens/MainWindowTest.*")
  # A minute or more each: label soak, outside the e2e run.
  set(VESK_E2E_SOAK "*Soak*")
  gtest_discover_tests(vesk_e2e_test
    TEST_PREFIX "e2e."
    TEST_FILTER "-${VESK_E2E_SMOKE}:${VESK_E2E_SOAK}"
    PROPERTIES LABELS "e2e" TIMEOUT 90 PROCESSORS 2 FIXTURES_REQUIRED e2e_left)
  gtest_discover_tests(vesk_e2e_test
    TEST_PREFIX "e2e."
    TEST_FILTER "${VESK_E2E_SOAK}"
    PROPERTIES LABELS "soak" TIMEOUT 240 PROCESSORS 2 FIXTURES_REQUIRED e2e_left)
  gtest_discover_tests(vesk_e2e_test
    TEST_PREFIX "e2e."
    TEST_FILTER "${VESK_E2E_SMOKE}"
    PROPERTIES LABELS "e2e-smoke" TIMEOUT 90 PROCESSORS 2 FIXTURES_REQUIRED e2e_left)
endif()

# The real screensaver hosts (xscreensaver, xsecurelock) running the installed
# program on two monitors, as an ordinary user: the test installs the build
# into its scratch directory first. Two savers of two threads each and the
# host: PROCESSORS 4.
if(TARGET vesk)
  add_executable(vesk_e2e_hosts_test
    ${CMAKE_CURRENT_LIST_DIR}/e2e/program_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/e2e/real_hosts_test.cpp)
  target_link_libraries(vesk_e2e_hosts_test PRIVATE vesk_e2e_harness GTest::gtest_main)
  target_compile_definitions(vesk_e2e_hosts_test PRIVATE
    VESK_E2E_PROGRAM="$<TARGET_FILE:vesk>"
    VESK_E2E_BUILD_DIR="${CMAKE_BINARY_DIR}"
    VESK_E2E_CMAKE="${CMAKE_COMMAND}")
  add_dependencies(vesk_e2e_hosts_test vesk)
  if(TARGET default_picture)
    add_dependencies(vesk_e2e_hosts_test default_picture)
  endif()
  foreach(host Xscreensaver Xsecurelock XscreensaverWithAMissingPicture
               XsecurelockWithAMissingPicture)
    add_test(NAME e2e_hosts.${host}
             COMMAND vesk_e2e_hosts_test --gtest_filter=RealHostTest.${host})
    set_tests_properties(e2e_hosts.${host} PROPERTIES
      LABELS "e2e;hosts" TIMEOUT 300 PROCESSORS 4
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
      FIXTURES_REQUIRED e2e_left)
  endforeach()
  # Runs after the end-to-end tests even when one failed or was killed at its
  # timeout: kills what the process records of killed tests list and clears
  # the displays they left (lock file, socket, claim).
  add_test(NAME e2e_clean_up
           COMMAND vesk_e2e_hosts_test --gtest_filter=LeftBehind.*)
  set_tests_properties(e2e_clean_up PROPERTIES
    LABELS "e2e;hosts" TIMEOUT 60 FIXTURES_CLEANUP e2e_left)
endif()
