# SPDX-License-Identifier: MIT
# Unit tests of the program's shell, the scene set-up and the platform services.
add_library(vesk_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/support/gl_recorder.cpp)
target_link_libraries(vesk_test_support PUBLIC vesk_gl vesk_platform)

foreach(name app_frame_test app_options_test app_hosted_loop_test scene_test scene_slideshow_test
             scene_shared_textures_test platform_test platform_layer_test)
  add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE vesk_app vesk_test_support GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/${name})
endforeach()
# The frame's vertices are checked against the ripple model's plain reference.
target_sources(app_frame_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ripple_reference.cpp)
gtest_discover_tests(app_frame_test DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit)
gtest_discover_tests(app_options_test DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit)
gtest_discover_tests(app_hosted_loop_test DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit)
gtest_discover_tests(platform_test DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit)
gtest_discover_tests(platform_layer_test DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit)
target_link_libraries(scene_slideshow_test PRIVATE vesk_loader_fixtures)
gtest_discover_tests(scene_slideshow_test DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit)
gtest_discover_tests(scene_shared_textures_test DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit)
# The scene tests share the picture file beside their executable.
gtest_discover_tests(scene_test DISCOVERY_TIMEOUT 30
                     PROPERTIES LABELS unit RESOURCE_LOCK scene_picture)
