# SPDX-License-Identifier: MIT
# The loader's mipmaps against GLU's, built by the real libGLU into an llvmpipe
# texture and read back, on a private Xvfb (the end-to-end harness's): one
# CTest test, so that one server serves the whole table.
add_executable(picture_mipmap_glu_test ${CMAKE_CURRENT_LIST_DIR}/picture_mipmap_glu_test.cpp)
target_link_libraries(picture_mipmap_glu_test PRIVATE vesk_picture vesk_e2e_harness PkgConfig::SDL2
                      ${CMAKE_DL_LIBS} GTest::gtest_main)
set_target_properties(picture_mipmap_glu_test PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/picture)
add_test(NAME e2e.picture_mipmaps_equal_glus COMMAND picture_mipmap_glu_test)
set_tests_properties(e2e.picture_mipmaps_equal_glus PROPERTIES
  LABELS "e2e" TIMEOUT 120 PROCESSORS 2 FIXTURES_REQUIRED e2e_left)
