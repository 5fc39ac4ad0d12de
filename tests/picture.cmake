# SPDX-License-Identifier: MIT
# The default picture: a well-formed 24-bit BMP of the size the program is drawn for, seamless
# sideways, and the same bytes on every run; and a checker that does reject faulty pictures.
add_executable(check_picture ${PROJECT_SOURCE_DIR}/tools/check_picture.cpp)

set(picture_dir ${CMAKE_CURRENT_BINARY_DIR}/picture)
file(MAKE_DIRECTORY ${picture_dir})
set(default_picture ${CMAKE_BINARY_DIR}/Tolm_Vesk.bmp)

add_test(NAME picture.default_is_seamless_bmp
         COMMAND check_picture ${default_picture} 4096 1024)

# Drawn again, the picture must come out byte for byte the same.
add_test(NAME picture.redraw COMMAND make_picture ${picture_dir}/again.bmp)
set_tests_properties(picture.redraw PROPERTIES FIXTURES_SETUP picture_again)
add_test(NAME picture.redraw_is_identical
         COMMAND ${CMAKE_COMMAND} -E compare_files ${default_picture} ${picture_dir}/again.bmp)
set_tests_properties(picture.redraw_is_identical PROPERTIES FIXTURES_REQUIRED picture_again)

# An odd width needs row padding; the scene must still tile at any size.
add_test(NAME picture.draw_odd_size COMMAND make_picture ${picture_dir}/odd.bmp 1001 203)
set_tests_properties(picture.draw_odd_size PROPERTIES FIXTURES_SETUP picture_odd)
add_test(NAME picture.odd_size_is_seamless_bmp COMMAND check_picture ${picture_dir}/odd.bmp 1001 203)
set_tests_properties(picture.odd_size_is_seamless_bmp PROPERTIES FIXTURES_REQUIRED picture_odd)

# The checker itself: it must name the wrong size, and find the seam of a cut through the
# middle of the picture, or of one only a few columns short.
add_test(NAME picture.checker_rejects_wrong_size COMMAND check_picture ${default_picture} 4096 512)
set_tests_properties(picture.checker_rejects_wrong_size PROPERTIES
                     PASS_REGULAR_EXPRESSION "height 1024, expected 512")
add_test(NAME picture.checker_rejects_cut_in_half
         COMMAND check_picture ${default_picture} 4096 1024 --cut 2048)
add_test(NAME picture.checker_rejects_cut_short
         COMMAND check_picture ${default_picture} 4096 1024 --cut 4090)
set_tests_properties(picture.checker_rejects_cut_in_half picture.checker_rejects_cut_short
                     PROPERTIES PASS_REGULAR_EXPRESSION "not seamless")
