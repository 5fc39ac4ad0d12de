# SPDX-License-Identifier: MIT
# Benchmark of the per-frame displacement: table-driven UpdateSurface against the plain
# all-terms loop and a direct sqrt-and-cos evaluation.
find_package(benchmark REQUIRED)
add_executable(ripple_bench
  ${CMAKE_CURRENT_LIST_DIR}/ripple_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/ripple_reference.cpp)
target_link_libraries(ripple_bench PRIVATE vesk_ripple benchmark::benchmark)
