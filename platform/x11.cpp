// SPDX-License-Identifier: MIT
#include "platform/x11.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <poll.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/host_window.h"

namespace platform {

namespace {
bool X11Info(SDL_Window* window, SDL_SysWMinfo* info) {
    SDL_VERSION(&info->version);
    return window && SDL_GetWindowWMInfo(window, info) && info->subsystem == SDL_SYSWM_X11;
}

// The host window and what its X errors have said so far. Written by the
// error handler, which Xlib runs on the thread that made the request.
::Window hostWindow = 0;
Display* hostDisplay = nullptr;
bool hostLost = false;
bool errorPending = false;

int HostErrorHandler(Display* /*display*/, XErrorEvent* e) {
    if (e->resourceid == hostWindow && (e->error_code == BadWindow || e->error_code == BadDrawable))
        hostLost = true;
    else
        errorPending = true; // GLX reports a lost drawable with codes of its own
    return 0;
}

// Answers for the window check: a BadWindow or BadDrawable while it runs.
bool checkFailed = false;
int CheckErrorHandler(Display* /*display*/, XErrorEvent* /*e*/) {
    checkFailed = true;
    return 0;
}
} // namespace

void X11PaintBackgroundBlack(SDL_Window* window) {
    SDL_SysWMinfo info;
    if (!X11Info(window, &info)) return;
    Display* display = info.info.x11.display;
    ::Window xwindow = info.info.x11.window;
    XSetWindowBackground(display, xwindow, BlackPixel(display, DefaultScreen(display)));
    XClearWindow(display, xwindow);
    XFlush(display);
}

// XTest moves, and moves made while the window has no focus, show here at
// once; SDL's global mouse state does not follow them.
bool X11PointerPosition(SDL_Window* window, int32_t* x, int32_t* y) {
    SDL_SysWMinfo info;
    if (!X11Info(window, &info)) return false;
    Display* display = info.info.x11.display;
    ::Window root, child;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &winX,
                       &winY, &mask))
        return false;
    *x = rootX;
    *y = rootY;
    return true;
}

bool X11WaitForInputMicros(SDL_Window* window, long timeoutMicros) {
    SDL_SysWMinfo info;
    if (!X11Info(window, &info)) return false;
    Display* display = info.info.x11.display;
    XFlush(display);
    if (XPending(display) > 0) return true;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    const timespec timeout{timeoutMicros / 1000000, (timeoutMicros % 1000000) * 1000};
    ppoll(&fd, 1, &timeout, nullptr); // EINTR too: a signal is news for the caller
    return true;
}

bool CheckHostWindow(unsigned long window, unsigned long* resolved, std::string* error) {
    const char* name = std::getenv("DISPLAY");
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        *error =
            std::string("vesk: cannot open display ") + (name && *name ? name : "(DISPLAY unset)");
        return false;
    }
    ::Window id = window != 0 ? static_cast<::Window>(window) : DefaultRootWindow(display);
    checkFailed = false;
    XSync(display, False);
    XErrorHandler previous = XSetErrorHandler(CheckErrorHandler);
    XWindowAttributes attributes;
    const Status ok = XGetWindowAttributes(display, id, &attributes);
    XSync(display, False);
    XSetErrorHandler(previous);
    const bool exists = ok != 0 && !checkFailed;
    const bool drawable = exists && attributes.c_class == InputOutput;
    XCloseDisplay(display);
    char text[64];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(id));
    if (!exists) {
        *error = std::string("vesk: window ") + text + " does not exist";
        return false;
    }
    if (!drawable) {
        *error = std::string("vesk: window ") + text + " cannot be drawn into (input only)";
        return false;
    }
    *resolved = id;
    return true;
}

void X11WatchHostWindow(SDL_Window* window) {
    SDL_SysWMinfo info;
    if (!X11Info(window, &info)) return;
    hostDisplay = info.info.x11.display;
    hostWindow = info.info.x11.window;
    hostLost = false;
    errorPending = false;
    XSetErrorHandler(HostErrorHandler);
    // Structure events only: the host may hold the button and key input, and
    // only one client may select button presses on a window.
    // Added to what this connection selects there already (SDL, on the root).
    XWindowAttributes attributes;
    if (XGetWindowAttributes(hostDisplay, hostWindow, &attributes))
        XSelectInput(hostDisplay, hostWindow, attributes.your_event_mask | StructureNotifyMask);
    XSync(hostDisplay, False);
}

bool X11IsHostDestroyed(const void* sysWmMsg) {
    const SDL_SysWMmsg* msg = static_cast<const SDL_SysWMmsg*>(sysWmMsg);
    if (!msg || msg->subsystem != SDL_SYSWM_X11 || hostWindow == 0) return false;
    const XEvent& e = msg->msg.x11.event;
    if (e.type == DestroyNotify && e.xdestroywindow.window == hostWindow) hostLost = true;
    return hostLost;
}

bool X11HostWindowLost() {
    if (hostLost || !hostDisplay) return hostLost;
    if (errorPending) {
        errorPending = false;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(hostDisplay, hostWindow, &attributes)) hostLost = true;
        XSync(hostDisplay, False);
    }
    return hostLost;
}

} // namespace platform
