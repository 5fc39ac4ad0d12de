# SPDX-License-Identifier: MIT
# The Wayland wallpaper under sway against hosted X11 mode, at 1280 x 720 on
# each of two outputs: frames per second (DAMAGE on sway's output windows), CPU
# time, and peak memory. It starts its own Xvfb screens and sway through the
# end-to-end harness.
if(TARGET vesk AND TARGET vesk_e2e_sway AND VESK_BENCH_XDAMAGE_FOUND)
  add_executable(layer_bench ${CMAKE_CURRENT_LIST_DIR}/layer_bench.cpp)
  target_link_libraries(layer_bench PRIVATE vesk_e2e_sway PkgConfig::VESK_BENCH_XDAMAGE)
  target_compile_definitions(layer_bench PRIVATE VESK_PROGRAM="$<TARGET_FILE:vesk>")
  add_dependencies(layer_bench vesk)
  set_target_properties(layer_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  if(TARGET default_picture)
    add_dependencies(layer_bench default_picture)
  endif()
endif()
