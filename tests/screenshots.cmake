# SPDX-License-Identifier: MIT
# The README's screenshot and preview are made by tools/make_screenshots with the
# end-to-end harness (Xvfb, XTest, screen capture). Built here, beside the
# harness, and placed beside the program; it is a tool, not a test:
#   make_screenshots <build>/vesk docs/
if(TARGET vesk AND TARGET vesk_e2e_harness)
  add_executable(make_screenshots ${PROJECT_SOURCE_DIR}/tools/make_screenshots.cpp)
  target_link_libraries(make_screenshots PRIVATE vesk_e2e_harness)
  set_target_properties(make_screenshots PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  add_dependencies(make_screenshots vesk)
  if(TARGET default_picture)
    add_dependencies(make_screenshots default_picture)
  endif()
endif()
