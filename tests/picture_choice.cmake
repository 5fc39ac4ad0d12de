# SPDX-License-Identifier: MIT
# Unit tests of choosing a picture, a folder's kept listing, and fitting a
# picture to the screen.
foreach(name picture_fit_test picture_choose_test picture_deck_test picture_mipmap_test
             picture_library_test)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
    add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
    target_link_libraries(${name} PRIVATE vesk_picture vesk_loader_fixtures GTest::gtest_main)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/picture)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit)
  endif()
endforeach()

# The fitting step's fuzz target (clang build with VESK_FUZZ=ON, as run_fuzz.sh makes).
if(VESK_FUZZ)
  add_executable(fit_fuzz ${CMAKE_CURRENT_LIST_DIR}/fuzz/fit_fuzz.cpp)
  target_link_libraries(fit_fuzz PRIVATE vesk_picture)
  target_compile_options(fit_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(fit_fuzz PRIVATE -fsanitize=fuzzer)
  set_target_properties(fit_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/fuzz)
endif()
# Its bounded run is part of fuzz_loader (tests/fuzz/run_fuzz.sh), in the same fuzz build.
