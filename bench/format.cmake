# SPDX-License-Identifier: MIT
# Decoding a 12-megapixel photo in each format vesk reads by content.
add_executable(format_bench ${CMAKE_CURRENT_LIST_DIR}/format_bench.cpp)
target_link_libraries(format_bench PRIVATE vesk_picture)
target_compile_definitions(format_bench PRIVATE VESK_MAKE_PICTURE="$<TARGET_FILE:make_picture>")
add_dependencies(format_bench make_picture)
set_target_properties(format_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
