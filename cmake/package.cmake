# SPDX-License-Identifier: MIT
# The Debian packages, built by CPack in one run, one for each install component:
#   cmake --build build --target package   ->   build/vesk_<version>_<arch>.deb
#                                               build/vesk-plasma_<version>_<arch>.deb
# `vesk` holds the program and pulls no Qt; `vesk-plasma`, made where the Plasma wallpaper is
# built (Qt 5 Quick found), holds the wallpaper package and its compiled part.
# It installs under /usr. The shared libraries the linker sees give the dependencies
# dpkg-shlibdeps computes; GL and GLU are opened with dlopen at run time, so they and a
# renderer for them are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vesk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The vesk developers <vesk@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "photograph full screen, rippling under falling drops")
set(CPACK_PACKAGE_DESCRIPTION "\
vesk shows one photograph over the whole screen and lets a drop fall on it
every 250 ms; each drop starts a ring of waves that bends the picture the way
water would, while the picture pans slowly sideways. It runs as a program of
its own; as a screen saver hack of xscreensaver, xsecurelock or MATE's screen
saver, drawing into the window they give it; on Wayland compositors with
layer-shell (sway, Hyprland, river) as a moving wallpaper behind the windows
of every output, or as a screen saver above them that an idle daemon starts;
and, through the GNOME Shell extension it carries, as GNOME's moving wallpaper
and idle screen saver. It draws with OpenGL 1.1; without a graphics card,
Mesa's software renderer draws.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installed with DESTDIR, so that CMAKE_INSTALL_PREFIX is /usr while the rules run: the
# screensaver theme file names the hack by its full path.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${CPACK_PACKAGING_INSTALL_PREFIX})
# Only the program's own files: tests, benchmarks and build tools install nothing.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};vesk;ALL;/")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL vesk)
if(VESK_PLASMA_BUILT)
  list(APPEND CPACK_COMPONENTS_ALL plasma)
endif()
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Wayland layer modes load libEGL.so.1 the same way. libwayland-client0 and
# libwayland-egl1 are linked, so dpkg-shlibdeps names them (with their versions):
# named here as well, they would appear twice.
set(CPACK_DEBIAN_VESK_PACKAGE_NAME vesk)
set(CPACK_DEBIAN_VESK_PACKAGE_DEPENDS "libgl1, libglu1-mesa, libgl1-mesa-dri, libegl1")
# The GNOME Shell extension it carries is of use only where GNOME is: installing vesk must not
# pull GNOME in.
set(CPACK_DEBIAN_VESK_PACKAGE_ENHANCES "gnome-shell")
# CPack puts CPACK_PACKAGE_DESCRIPTION_SUMMARY above each component's description, so it is
# the synopsis of both packages.
set(CPACK_DEBIAN_VESK_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")

# The wallpaper runs inside plasmashell and the lock screen's greeter: the QML modules its
# files import (QtQuick, its window, controls, layouts and dialogs, Kirigami, the QtWayland
# compositor) are named, as nothing links them; the Qt libraries its compiled part links come
# from dpkg-shlibdeps. The same version of vesk: the package names its program's path.
set(CPACK_DEBIAN_PLASMA_PACKAGE_NAME vesk-plasma)
set(CPACK_DEBIAN_PLASMA_PACKAGE_SECTION kde)
set(CPACK_DEBIAN_PLASMA_PACKAGE_DEPENDS
    "vesk (= ${PROJECT_VERSION}), qml-module-qtwayland-compositor, qml-module-qtquick2, \
qml-module-qtquick-window2, qml-module-qtquick-controls2, qml-module-qtquick-layouts, \
qml-module-qtquick-dialogs, qml-module-org-kde-kirigami2")
set(CPACK_DEBIAN_PLASMA_PACKAGE_ENHANCES plasma-workspace)
set(CPACK_DEBIAN_PLASMA_DESCRIPTION "\
The KDE Plasma wallpaper and lock screen background: a Plasma 5 wallpaper\n\
plugin that shows vesk's rippling photograph on each screen's desktop and\n\
behind the lock screen's prompt. Each screen runs a vesk of its own, drawn\n\
through a small Wayland compositor inside the wallpaper. Choose it as Vesk in\n\
the desktop's wallpaper settings or in Screen Locking.")

include(CPack)
