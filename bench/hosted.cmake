# SPDX-License-Identifier: MIT
# Hosted mode against stand-alone: frames per second and CPU time of the real
# program at 1280 x 720, counted through the X server's DAMAGE extension. It
# starts its own Xvfb screen through the end-to-end harness.
pkg_check_modules(VESK_BENCH_XDAMAGE QUIET IMPORTED_TARGET xdamage)
if(TARGET vesk AND TARGET vesk_e2e_harness AND VESK_BENCH_XDAMAGE_FOUND)
  add_executable(hosted_bench ${CMAKE_CURRENT_LIST_DIR}/hosted_bench.cpp)
  target_link_libraries(hosted_bench PRIVATE vesk_e2e_harness PkgConfig::VESK_BENCH_XDAMAGE)
  target_compile_definitions(hosted_bench PRIVATE VESK_PROGRAM="$<TARGET_FILE:vesk>")
  add_dependencies(hosted_bench vesk)
  set_target_properties(hosted_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  if(TARGET default_picture)
    add_dependencies(hosted_bench default_picture)
  endif()
endif()
