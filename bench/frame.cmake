# SPDX-License-Identifier: MIT
# Whole-program benchmarks: the frame benchmark on a full-screen window of its own,
# and the start-up figures of the real program. Both need a display; tools/bench.sh
# runs them on a private Xvfb screen. The executables sit in the build's top
# directory, beside the default picture that InitScene loads.
if(TARGET vesk_app)
  add_executable(frame_bench ${CMAKE_CURRENT_LIST_DIR}/frame_bench.cpp)
  target_link_libraries(frame_bench PRIVATE vesk_app)
  set_target_properties(frame_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  if(TARGET default_picture)
    add_dependencies(frame_bench default_picture)
  endif()
  # The check that each kind of frame covers the screen reads the screen back
  # through the end-to-end harness's X connection.
  if(TARGET vesk_e2e_harness)
    target_link_libraries(frame_bench PRIVATE vesk_e2e_harness)
    target_compile_definitions(frame_bench PRIVATE VESK_BENCH_CAPTURE)
  endif()
endif()

if(TARGET vesk AND TARGET vesk_e2e_harness)
  # The yardstick: a bare SDL window with a GL context, nothing else.
  add_executable(bare_window ${CMAKE_CURRENT_LIST_DIR}/bare_window.cpp)
  target_link_libraries(bare_window PRIVATE PkgConfig::SDL2)
  add_executable(startup_bench ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp)
  target_link_libraries(startup_bench PRIVATE vesk_e2e_harness JPEG::JPEG)
  target_compile_definitions(startup_bench PRIVATE VESK_PROGRAM="$<TARGET_FILE:vesk>"
                             VESK_BARE_WINDOW="$<TARGET_FILE:bare_window>")
  add_dependencies(startup_bench vesk bare_window)
  set_target_properties(startup_bench bare_window PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  if(TARGET default_picture)
    add_dependencies(startup_bench default_picture)
  endif()
endif()
