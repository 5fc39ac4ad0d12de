# SPDX-License-Identifier: MIT
# A folder's slideshow: the frame during a fade against outside it and against
# the frame before slideshows, the time from a change's deadline to its fade for
# 24-megapixel JPEGs, and peak memory during a fade. Needs a display; tools/bench.sh
# runs it on a private Xvfb screen.
if(TARGET vesk_app)
  add_executable(slideshow_bench ${CMAKE_CURRENT_LIST_DIR}/slideshow_bench.cpp)
  target_link_libraries(slideshow_bench PRIVATE vesk_app JPEG::JPEG)
  set_target_properties(slideshow_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
