# Unit tests of the picture loader (TTexture and the BMP and JPEG readers) and
# its fuzz run.
add_library(vesk_loader_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/texture_fixtures.cpp)
target_link_libraries(vesk_loader_fixtures PUBLIC JPEG::JPEG)

set(VESK_LOADER_TESTS bitmap_test jpeg_test texture_test texture_alloc_test)
foreach(name ${VESK_LOADER_TESTS})
  add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE vesk_scene vesk_loader_fixtures GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/loader)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30)
endforeach()
