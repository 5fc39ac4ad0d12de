# SPDX-License-Identifier: MIT
# Unit tests of the ripple model: tables, drop slots, surface grid.
add_executable(ripple_tests
  ${CMAKE_CURRENT_LIST_DIR}/ripple_tables_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ripple_drops_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ripple_surface_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ripple_reference.cpp)
target_link_libraries(ripple_tests PRIVATE vesk_ripple GTest::gtest_main)
gtest_discover_tests(ripple_tests PROPERTIES LABELS unit)
