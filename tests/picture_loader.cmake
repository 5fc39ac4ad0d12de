# SPDX-License-Identifier: MIT
# Unit tests of the picture loader: requests, results, the fallback order and
# the thread's contract.
add_executable(picture_loader_test ${CMAKE_CURRENT_LIST_DIR}/picture_loader_test.cpp)
target_link_libraries(picture_loader_test PRIVATE vesk_picture vesk_loader_fixtures
                      GTest::gtest_main)
set_target_properties(picture_loader_test PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/picture)
gtest_discover_tests(picture_loader_test DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit)
