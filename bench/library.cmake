# SPDX-License-Identifier: MIT
# A chosen photo library: exec to first frame with a tree of 50,000 photos
# against one photo (with a kept listing and on a first run), the files two
# slideshow cycles open, the listing's memory. Needs a display and inotifywait;
# tools/bench.sh runs it on a private Xvfb screen.
if(TARGET vesk AND TARGET vesk_e2e_harness)
  add_executable(library_bench ${CMAKE_CURRENT_LIST_DIR}/library_bench.cpp)
  target_link_libraries(library_bench PRIVATE vesk_e2e_harness vesk_picture JPEG::JPEG)
  target_compile_definitions(library_bench PRIVATE VESK_PROGRAM="$<TARGET_FILE:vesk>")
  add_dependencies(library_bench vesk)
  set_target_properties(library_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
