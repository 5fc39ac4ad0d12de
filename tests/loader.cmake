# SPDX-License-Identifier: MIT
# Unit tests of the picture loader (TTexture and the BMP, JPEG, PNG, TGA,
# HEIF, WebP and JPEG XL readers), the replay of the fuzz campaigns' corpus,
# and the fuzz run.
add_library(vesk_loader_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/texture_fixtures.cpp)
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED) # crc32, to mend PNG chunks after a change
target_link_libraries(vesk_loader_fixtures PUBLIC JPEG::JPEG PNG::PNG ZLIB::ZLIB)

# The readers alone link the picture library; TTexture's tests the scene.
foreach(name bitmap_test jpeg_test png_test picture_test picture_formats_test fuzz_corpus_test
             texture_test texture_alloc_test)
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
target_compile_definitions(fuzz_corpus_test PRIVATE
  VESK_FUZZ_CORPUS="${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus")

# The fuzz targets: built only in a clang build with VESK_FUZZ=ON (run_fuzz.sh
# makes one), where every library is compiled with -fsanitize=fuzzer-no-link.
option(VESK_FUZZ "Build the picture loader's libFuzzer targets (clang only)" OFF)
if(VESK_FUZZ)
  # One in-memory target per reader: bmp_fuzz, jpeg_fuzz, png_fuzz, tga_fuzz,
  # heif_fuzz, webp_fuzz, jxl_fuzz.
  set(reader 0)
  foreach(format bmp jpeg png tga heif webp jxl)
    add_executable(${format}_fuzz ${CMAKE_CURRENT_LIST_DIR}/fuzz/picture_fuzz.cpp)
    target_compile_definitions(${format}_fuzz PRIVATE VESK_FUZZ_READER=${reader})
    target_link_libraries(${format}_fuzz PRIVATE vesk_picture ZLIB::ZLIB)
    target_compile_options(${format}_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_options(${format}_fuzz PRIVATE -fsanitize=fuzzer)
    set_target_properties(${format}_fuzz PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/fuzz)
    math(EXPR reader "${reader} + 1")
  endforeach()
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
set_tests_properties(fuzz_loader PROPERTIES TIMEOUT 900 LABELS fuzz
  ENVIRONMENT "FUZZ_BUILD_DIR=${CMAKE_BINARY_DIR}/fuzz")
