# Install layout. The program reads Tolm_Vesk.bmp from the directory of its own executable, so
# both live in one directory, and bin/ holds a relative link to the program:
#   <prefix>/lib/vesk/vesk
#   <prefix>/lib/vesk/Tolm_Vesk.bmp
#   <prefix>/bin/vesk -> ../lib/vesk/vesk
#   <prefix>/share/applications/vesk.desktop
# Included from tools/, which draws the picture; the program's target may be defined in a
# directory read later, so its rules are added once the whole project has been read.
include(GNUInstallDirs)

set(VESK_INSTALL_DIR lib/vesk)

install(FILES ${CMAKE_BINARY_DIR}/Tolm_Vesk.bmp DESTINATION ${VESK_INSTALL_DIR})

file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/vesk.desktop CONTENT "[Desktop Entry]
Type=Application
Name=Vesk
Comment=A mountain lake at sunset, full screen, rippling under falling drops
Exec=vesk
Terminal=false
Categories=Graphics;
")
install(FILES ${CMAKE_BINARY_DIR}/vesk.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)

# The program and the link to it. `dir` and `bindir` are relative to the install prefix.
function(vesk_install_program dir bindir)
  if(NOT TARGET vesk)
    message(STATUS "No vesk target: the install holds the picture and desktop entry only")
    return()
  endif()
  install(TARGETS vesk RUNTIME DESTINATION ${dir})
  file(RELATIVE_PATH target /prefix/${bindir} /prefix/${dir}/vesk)
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${bindir}/vesk\")
    message(STATUS \"Installing: \${link} -> ${target}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${bindir}\")
    file(REMOVE \"\${link}\")
    file(CREATE_LINK \"${target}\" \"\${link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${link}\")
  ")
endfunction()

if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.19)
  # Run at the end of the top-level CMakeLists.txt, when every target exists. Deferred
  # arguments are expanded when the call runs, so the values are written in now.
  cmake_language(EVAL CODE "
    cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]]
                   CALL vesk_install_program [[${VESK_INSTALL_DIR}]] [[${CMAKE_INSTALL_BINDIR}]])")
else()
  vesk_install_program(${VESK_INSTALL_DIR} ${CMAKE_INSTALL_BINDIR})
endif()
