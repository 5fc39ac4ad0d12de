# End-to-end tests under sway, the layer-shell compositor: sway on its X11
# backend in the test's own Xvfb, run as an ordinary user with its clients.
# A suite shares one sway, so CTest runs each suite as one test.
if(TARGET vesk AND TARGET vesk_e2e_harness)
  add_library(vesk_e2e_sway STATIC
    ${CMAKE_CURRENT_LIST_DIR}/e2e/json.cpp
    ${CMAKE_CURRENT_LIST_DIR}/e2e/sway.cpp)
  target_link_libraries(vesk_e2e_sway PUBLIC vesk_e2e_harness)

  add_executable(vesk_e2e_sway_test
    ${CMAKE_CURRENT_LIST_DIR}/e2e/sway_harness_test.cpp)
  target_link_libraries(vesk_e2e_sway_test PRIVATE vesk_e2e_sway GTest::gtest_main)
  target_compile_definitions(vesk_e2e_sway_test PRIVATE VESK_E2E_PROGRAM="$<TARGET_FILE:vesk>")
  add_dependencies(vesk_e2e_sway_test vesk)
  if(TARGET default_picture)
    add_dependencies(vesk_e2e_sway_test default_picture)
  endif()
  # sway, grim and one or two programs of two llvmpipe threads each.
  foreach(suite SwayHarnessTest SwayGuardKillTest)
    add_test(NAME e2e_sway.${suite}
             COMMAND vesk_e2e_sway_test --gtest_filter=${suite}.*)
    set_tests_properties(e2e_sway.${suite} PROPERTIES
      LABELS "e2e;sway" TIMEOUT 240 PROCESSORS 4
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endforeach()
endif()
