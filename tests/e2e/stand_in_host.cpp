// SPDX-License-Identifier: MIT
// The stand-in host's windows, made and changed on the tests' own connection.
// Every change is synced, so that the program under test sees it before the
// test goes on.
#include "tests/e2e/stand_in_host.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <stdexcept>

namespace e2e {

namespace {

// xscreensaver and xsecurelock take the clicks on their windows; only one
// client may select ButtonPress on a window, so a hack that asks for it as
// well gets BadAccess.
constexpr long HostEventMask = ButtonPressMask | StructureNotifyMask;

} // namespace

WindowId StandInHost::Create(const Rect& area) {
    Display* display = x_.Raw();
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    if (visual->c_class != TrueColor || DefaultDepth(display, screen) < 24)
        throw std::runtime_error("the screen's default visual is not 24-bit TrueColor");
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display, screen);
    attributes.event_mask = HostEventMask;
    const Window window =
        XCreateWindow(display, x_.Root(), area.x, area.y, static_cast<unsigned>(area.width),
                      static_cast<unsigned>(area.height), 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    XMapWindow(display, window);
    x_.Sync();
    return window;
}

WindowId StandInHost::CreateInputOnly(const Rect& area) {
    Display* display = x_.Raw();
    XSetWindowAttributes attributes{};
    attributes.event_mask = HostEventMask;
    const Window window =
        XCreateWindow(display, x_.Root(), area.x, area.y, static_cast<unsigned>(area.width),
                      static_cast<unsigned>(area.height), 0, 0, InputOnly, CopyFromParent,
                      CWEventMask, &attributes);
    XMapWindow(display, window);
    x_.Sync();
    return window;
}

void StandInHost::Resize(WindowId window, int width, int height) {
    XResizeWindow(x_.Raw(), window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    x_.Sync();
}

void StandInHost::Destroy(WindowId window) {
    XDestroyWindow(x_.Raw(), window);
    x_.Sync();
}

Rect StandInHost::AreaOf(WindowId window) {
    const auto info = x_.Inspect(window);
    if (!info) return Rect{};
    return Rect{info->x, info->y, info->width, info->height};
}

long StandInHost::InputSelectedByOthers(WindowId window) {
    constexpr long Input = KeyPressMask | KeyReleaseMask | ButtonReleaseMask | PointerMotionMask |
                           ButtonMotionMask | Button1MotionMask | Button2MotionMask |
                           Button3MotionMask | KeymapStateMask;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x_.Raw(), window, &attributes) == 0) return 0;
    return attributes.all_event_masks & ~attributes.your_event_mask & Input;
}

bool StandInHost::HasProperty(WindowId window, const char* name) {
    const Atom atom = XInternAtom(x_.Raw(), name, False);
    int count = 0;
    Atom* atoms = XListProperties(x_.Raw(), window, &count);
    bool found = false;
    for (int i = 0; i < count; ++i)
        found = found || atoms[i] == atom;
    if (atoms != nullptr) XFree(atoms);
    return found;
}

std::string HexWindowId(WindowId window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}

std::string DecimalWindowId(WindowId window) {
    return std::to_string(window);
}

} // namespace e2e
