#include "platform/x11.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>

namespace platform {

namespace {
bool X11Info(SDL_Window* window, SDL_SysWMinfo* info) {
    SDL_VERSION(&info->version);
    return window && SDL_GetWindowWMInfo(window, info) && info->subsystem == SDL_SYSWM_X11;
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

bool X11WaitForInput(SDL_Window* window, int timeoutMs) {
    SDL_SysWMinfo info;
    if (!X11Info(window, &info)) return false;
    Display* display = info.info.x11.display;
    XFlush(display);
    if (XPending(display) > 0) return true;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, timeoutMs);
    return true;
}

} // namespace platform
