# Unit tests of the picture loader (TTexture and the BMP and JPEG readers) and
# its fuzz run.
add_library(vesk_loader_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/texture_fixtures.cpp)
find_package(PNG REQUIRED)
target_link_libraries(vesk_loader_fixtures PUBLIC JPEG::JPEG PNG::PNG)

# The readers alone link the picture library; TTexture's tests the scene.
foreach(name bitmap_test jpeg_test png_test picture_test texture_test texture_alloc_test)
  add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
  if(name MATCHES "^texture")
    target_link_libraries(${name} PRIVATE vesk_scene)
  else()
    target_link_libraries(${name} PRIVATE vesk_picture)
  endif()
  target_link_libraries(${name} PRIVATE vesk_loader_fixtures GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/loader)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit)
endforeach()

# The fuzz target: built only in a clang build with VESK_FUZZ=ON (run_fuzz.sh
# makes one), where every library is compiled with -fsanitize=fuzzer-no-link.
option(VESK_FUZZ "Build the picture loader's libFuzzer target (clang only)" OFF)
if(VESK_FUZZ)
  add_executable(loader_fuzz ${CMAKE_CURRENT_LIST_DIR}/fuzz/loader_fuzz.cpp)
  target_link_libraries(loader_fuzz PRIVATE vesk_scene)
  target_compile_options(loader_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(loader_fuzz PRIVATE -fsanitize=fuzzer)
  add_executable(loader_fuzz_corpus ${CMAKE_CURRENT_LIST_DIR}/fuzz/make_corpus.cpp)
  target_link_libraries(loader_fuzz_corpus PRIVATE vesk_loader_fixtures)
  set_target_properties(loader_fuzz loader_fuzz_corpus PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/fuzz)
endif()

add_test(NAME fuzz_loader COMMAND ${CMAKE_CURRENT_LIST_DIR}/fuzz/run_fuzz.sh)
set_tests_properties(fuzz_loader PROPERTIES TIMEOUT 600 LABELS fuzz
  ENVIRONMENT "FUZZ_BUILD_DIR=${CMAKE_BINARY_DIR}/fuzz")
