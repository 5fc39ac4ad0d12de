# SPDX-License-Identifier: MIT
# What describes the program to the desktop: the installed desktop entries, AppStream metainfo,
# icons and copyright file pass their validators and agree with the program; and MATE's
# screensaver runs the packaged hack from its theme file.
add_test(NAME desktop_files COMMAND ${CMAKE_SOURCE_DIR}/tools/check_desktop_files.sh
                                    ${CMAKE_BINARY_DIR})
set_tests_properties(desktop_files PROPERTIES LABELS desktop TIMEOUT 120)
add_test(NAME package_mate_screensaver
         COMMAND ${CMAKE_SOURCE_DIR}/tools/check_mate_screensaver.sh ${CMAKE_BINARY_DIR})
set_tests_properties(package_mate_screensaver PROPERTIES LABELS "package;hosts" TIMEOUT 300
                                                         SKIP_RETURN_CODE 77 PROCESSORS 2)
