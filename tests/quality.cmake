# SPDX-License-Identifier: MIT
# Quality gates: static analysis, and the tests again under the sanitizers.
option(VESK_SANITIZED_CHECK "Run the sanitizer build as a test" ON)
add_test(NAME static_analysis
         COMMAND ${CMAKE_SOURCE_DIR}/tools/check_static.sh ${CMAKE_BINARY_DIR})
set_tests_properties(static_analysis PROPERTIES LABELS quality TIMEOUT 900)
if(VESK_SANITIZED_CHECK AND NOT VESK_SANITIZE)
  add_test(NAME sanitized_tests
           COMMAND ${CMAKE_SOURCE_DIR}/tools/check_sanitized.sh ${CMAKE_BINARY_DIR}-asan)
  set_tests_properties(sanitized_tests PROPERTIES LABELS quality TIMEOUT 1800)
  # The Wayland modes' output threads under ThreadSanitizer, two outputs under sway.
  add_test(NAME thread_sanitized_tests
           COMMAND ${CMAKE_SOURCE_DIR}/tools/check_thread_sanitized.sh ${CMAKE_BINARY_DIR}-tsan)
  set_tests_properties(thread_sanitized_tests PROPERTIES LABELS quality TIMEOUT 1800
                       PROCESSORS 4)
endif()
# Every source file names its licence in its first line (after a script's "#!").
add_test(NAME spdx_lines COMMAND ${CMAKE_SOURCE_DIR}/tools/spdx.sh --check)
set_tests_properties(spdx_lines PROPERTIES LABELS quality TIMEOUT 60)
