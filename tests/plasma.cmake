# SPDX-License-Identifier: MIT
# The Plasma wallpaper's compiled part, VeskProcess, in Qt's own QML test runner, imported from
# the build tree by an absolute directory as the installed package imports it. Only where the
# wallpaper is built (Qt 5 Quick found) and the QML test module is there.
if(TARGET veskplasma)
  find_package(Qt5 5.15 QUIET COMPONENTS Core)
  get_target_property(vesk_moc Qt5::moc LOCATION)
  get_filename_component(vesk_qt_bin ${vesk_moc} DIRECTORY)
  find_program(VESK_QMLTESTRUNNER qmltestrunner HINTS ${vesk_qt_bin})
  if(VESK_QMLTESTRUNNER)
    set(VESK_QML_MODULE ${CMAKE_BINARY_DIR}/plasma/qml/org/example/vesk)
    set(STAND_IN ${CMAKE_CURRENT_LIST_DIR}/plasma/stand_in_vesk.sh)
    set(REPORT_DIR ${CMAKE_CURRENT_BINARY_DIR}/plasma_process_report)
    set(SETTINGS_PAGE ${PROJECT_SOURCE_DIR}/plasma/package/contents/ui/config.qml)
    set(vesk_qml_test_dir ${CMAKE_CURRENT_BINARY_DIR}/plasma_qml)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/plasma/tst_vesk_process.qml
                   ${vesk_qml_test_dir}/tst_vesk_process.qml @ONLY)
    # The report folder is made afresh for each run; the runner draws nothing (offscreen).
    add_test(NAME plasma.VeskProcess
             COMMAND sh -c "rm -rf '${REPORT_DIR}' && mkdir -p '${REPORT_DIR}' && exec '${VESK_QMLTESTRUNNER}' -input '${vesk_qml_test_dir}'")
    set_tests_properties(plasma.VeskProcess PROPERTIES
      LABELS "plasma" TIMEOUT 60
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QML_XHR_ALLOW_FILE_READ=1;QML_XHR_ALLOW_FILE_WRITE=1;DISPLAY=:vesk-not-for-the-child;XDG_RUNTIME_DIR=${CMAKE_CURRENT_BINARY_DIR}")
  else()
    message(STATUS "qmltestrunner not found: the VeskProcess test is not run")
  endif()
endif()
