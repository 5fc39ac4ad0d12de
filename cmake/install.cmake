# SPDX-License-Identifier: MIT
# Install layout. The program reads Tolm_Vesk.bmp from the directory of its own executable, so
# both live in one directory, and the other places that start it hold relative links to it:
#   <prefix>/lib/vesk/vesk
#   <prefix>/lib/vesk/Tolm_Vesk.bmp
#   <prefix>/bin/vesk -> ../lib/vesk/vesk
#   <prefix>/libexec/xscreensaver/vesk -> ../../lib/vesk/vesk   (where screensaver hosts look)
#   <prefix>/share/xscreensaver/config/vesk.xml                 (xscreensaver's settings dialog)
#   <prefix>/share/applications/vesk.desktop
#   <prefix>/share/applications/screensavers/vesk.desktop       (MATE's screensaver and others)
#   <prefix>/share/icons/hicolor/<size>x<size>/apps/vesk.png
#   <prefix>/share/metainfo/<AppStream id>.metainfo.xml          (software centres)
#   <prefix>/share/man/man6/vesk.6.gz
#   <prefix>/share/doc/vesk/copyright, changelog.gz
#   <prefix>/share/gnome-shell/extensions/vesk@example.org/       (the GNOME Shell extension)
# Every rule is in the component `vesk`, the one the package holds. Included from tools/, which
# draws the picture and the icon; the program's target may be defined in a directory read
# later, so its rules are added once the whole project has been read.
include(GNUInstallDirs)

# Directories 0755 whatever the umask of the build (a package wants exactly that).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(VESK_INSTALL_DIR lib/vesk)
# The Plasma wallpaper (plasma/, read after tools/) names the program by this directory too.
set(VESK_INSTALL_DIR ${VESK_INSTALL_DIR} PARENT_SCOPE)
set(VESK_DIST_DIR ${PROJECT_SOURCE_DIR}/dist)

install(FILES ${CMAKE_BINARY_DIR}/Tolm_Vesk.bmp DESTINATION ${VESK_INSTALL_DIR} COMPONENT vesk)
install(FILES ${VESK_DIST_DIR}/vesk.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications COMPONENT vesk)
install(FILES ${VESK_DIST_DIR}/vesk.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/xscreensaver/config COMPONENT vesk)
install(FILES ${VESK_DIST_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vesk COMPONENT vesk)
foreach(size IN LISTS VESK_ICON_SIZES)
  install(FILES ${VESK_ICON_DIR}/${size}x${size}/apps/vesk.png
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps
          COMPONENT vesk)
endforeach()

# AppStream's reverse-DNS id. The project has no domain of its own yet, so the id stands under
# example.org, the domain the package's contact address already uses; it belongs to nobody
# (RFC 2606) and can collide with no one's real id. It is written here once.
set(VESK_APPSTREAM_ID org.example.vesk)
# The day of the release whose version the project carries, as the manual page gives it.
set(VESK_RELEASE_DATE 2026-12-18)
configure_file(${VESK_DIST_DIR}/vesk.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/${VESK_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${VESK_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo COMPONENT vesk)

# A file that names installed files by their full paths, written when it is installed, with the
# prefix it is installed under (the package's is /usr: CPack installs with DESTDIR, see
# package.cmake): `template` configured (@ONLY) into `destination` (relative to the prefix) as
# `name`, after each VARIABLE of the pairs VARIABLE PATH that follow is set to
# <prefix>/PATH. It is made in `folder`/<a folder of its own for each destination>: installs
# may run at once.
function(vesk_install_configured template folder name destination component)
  set(paths "")
  set(variable "")
  foreach(word IN LISTS ARGN)
    if(variable STREQUAL "")
      set(variable ${word})
    else()
      string(APPEND paths "set(${variable} \"\${CMAKE_INSTALL_PREFIX}/${word}\")\n")
      set(variable "")
    endif()
  endforeach()
  install(CODE "
    ${paths}
    string(MD5 destination \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    set(configured \"${folder}/\${destination}/${name}\")
    configure_file([[${template}]] \"\${configured}\" @ONLY)
    file(INSTALL \"\${configured}\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${destination}\"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  " COMPONENT ${component})
endfunction()

# MATE's screensaver runs the hack its theme file names by its full path.
vesk_install_configured(${VESK_DIST_DIR}/screensaver.desktop.in ${CMAKE_BINARY_DIR}/screensaver
                        vesk.desktop ${CMAKE_INSTALL_DATAROOTDIR}/applications/screensavers vesk
                        VESK_HACK ${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver/vesk)

# The manual page and the package's change log carry the project version. Debian wants both
# compressed with gzip -9n (no name or time stamp inside: the same sources give the same file).
find_program(VESK_GZIP gzip REQUIRED)
function(vesk_install_compressed source name destination)
  set(file ${CMAKE_BINARY_DIR}/${name})
  configure_file(${source} ${file} @ONLY)
  add_custom_command(
    OUTPUT ${file}.gz
    COMMAND ${VESK_GZIP} -9nkf ${file}
    DEPENDS ${file}
    COMMENT "Compressing ${name}"
    VERBATIM)
  string(REPLACE "." "_" target ${name})
  add_custom_target(${target}_gz ALL DEPENDS ${file}.gz)
  install(FILES ${file}.gz DESTINATION ${destination} COMPONENT vesk)
endfunction()
vesk_install_compressed(${VESK_DIST_DIR}/vesk.6.in vesk.6 ${CMAKE_INSTALL_MANDIR}/man6)
vesk_install_compressed(${VESK_DIST_DIR}/changelog.in changelog
                        ${CMAKE_INSTALL_DATAROOTDIR}/doc/vesk)

# A relative symbolic link `dir`/vesk to the program in `target_dir`, both relative to the
# install prefix, so that the tree can be moved (and packaged) as a whole.
function(vesk_install_link dir target_dir)
  file(RELATIVE_PATH target /prefix/${dir} /prefix/${target_dir}/vesk)
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${dir}/vesk\")
    message(STATUS \"Installing: \${link} -> ${target}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${dir}\")
    file(REMOVE \"\${link}\")
    file(CREATE_LINK \"${target}\" \"\${link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${link}\")
  " COMPONENT vesk)
endfunction()

# The program and the links to it. `dir`, `bindir` and `libexecdir` are relative to the prefix.
function(vesk_install_program dir bindir libexecdir)
  if(NOT TARGET vesk)
    message(STATUS "No vesk target: the install holds the picture and desktop files only")
    return()
  endif()
  install(TARGETS vesk RUNTIME DESTINATION ${dir} COMPONENT vesk)
  vesk_install_link(${bindir} ${dir})
  vesk_install_link(${libexecdir}/xscreensaver ${dir})
endfunction()

if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.19)
  # Run at the end of the top-level CMakeLists.txt, when every target exists. Deferred
  # arguments are expanded when the call runs, so the values are written in now.
  cmake_language(EVAL CODE "
    cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]]
                   CALL vesk_install_program [[${VESK_INSTALL_DIR}]] [[${CMAKE_INSTALL_BINDIR}]]
                                             [[${CMAKE_INSTALL_LIBEXECDIR}]])")
else()
  vesk_install_program(${VESK_INSTALL_DIR} ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBEXECDIR})
endif()

# The GNOME Shell extension (gnome-shell/): its scripts, its metadata and its settings schema
# with the compiled schema beside it, in PREFIX/share/gnome-shell/extensions/vesk@example.org/
# (a system-wide extension, which GNOME finds under every data directory). Its config.js names
# the vesk it starts by the full path of the link in bin/, written at install time like MATE's
# theme file. The schema is compiled at build time (the package ships gschemas.compiled).
set(VESK_EXTENSION_UUID vesk@example.org)
set(VESK_EXTENSION_SOURCE ${PROJECT_SOURCE_DIR}/gnome-shell)
set(VESK_EXTENSION_DIR ${CMAKE_INSTALL_DATAROOTDIR}/gnome-shell/extensions/${VESK_EXTENSION_UUID})
set(VESK_SCHEMA_XML org.gnome.shell.extensions.vesk.gschema.xml)
set(VESK_SCHEMA_BUILD_DIR ${CMAKE_BINARY_DIR}/gnome-shell/schemas)
find_program(VESK_GLIB_COMPILE_SCHEMAS glib-compile-schemas REQUIRED)
file(MAKE_DIRECTORY ${VESK_SCHEMA_BUILD_DIR})
add_custom_command(
  OUTPUT ${VESK_SCHEMA_BUILD_DIR}/gschemas.compiled
  COMMAND ${CMAKE_COMMAND} -E copy ${VESK_EXTENSION_SOURCE}/schemas/${VESK_SCHEMA_XML}
          ${VESK_SCHEMA_BUILD_DIR}/${VESK_SCHEMA_XML}
  COMMAND ${VESK_GLIB_COMPILE_SCHEMAS} --strict ${VESK_SCHEMA_BUILD_DIR}
  DEPENDS ${VESK_EXTENSION_SOURCE}/schemas/${VESK_SCHEMA_XML}
  COMMENT "Compiling the GNOME extension's settings schema"
  VERBATIM)
add_custom_target(gnome_extension_schema ALL DEPENDS ${VESK_SCHEMA_BUILD_DIR}/gschemas.compiled)

install(FILES ${VESK_EXTENSION_SOURCE}/metadata.json ${VESK_EXTENSION_SOURCE}/extension.js
              ${VESK_EXTENSION_SOURCE}/prefs.js
        DESTINATION ${VESK_EXTENSION_DIR} COMPONENT vesk)
install(FILES ${VESK_SCHEMA_BUILD_DIR}/${VESK_SCHEMA_XML} ${VESK_SCHEMA_BUILD_DIR}/gschemas.compiled
        DESTINATION ${VESK_EXTENSION_DIR}/schemas COMPONENT vesk)
vesk_install_configured(${VESK_EXTENSION_SOURCE}/config.js.in ${CMAKE_BINARY_DIR}/gnome-shell
                        config.js ${VESK_EXTENSION_DIR} vesk
                        VESK_PROGRAM ${CMAKE_INSTALL_BINDIR}/vesk)
