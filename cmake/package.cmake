# SPDX-License-Identifier: MIT
# The Debian package, built by CPack from the install rules of the component `vesk`:
#   cmake --build build --target package   ->   build/vesk_<version>_<arch>.deb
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
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};vesk;vesk;/")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Wayland layer modes load libEGL.so.1 the same way. libwayland-client0 and
# libwayland-egl1 are linked, so dpkg-shlibdeps names them (with their versions):
# named here as well, they would appear twice.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, libglu1-mesa, libgl1-mesa-dri, libegl1")
# The GNOME Shell extension it carries is of use only where GNOME is: installing vesk must not
# pull GNOME in.
set(CPACK_DEBIAN_PACKAGE_ENHANCES "gnome-shell")

include(CPack)
