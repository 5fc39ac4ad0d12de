// SPDX-License-Identifier: MIT
// The frame counter: a DAMAGE object reporting raw rectangles, read on a
// connection of its own until the interval ends.
#include "tests/e2e/frame_counter.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <stdexcept>

namespace e2e {

double CountPresentedFrames(const std::string& displayName, WindowId window, int width, int height,
                            std::chrono::milliseconds interval) {
    Display* display = XOpenDisplay(displayName.c_str());
    if (display == nullptr) throw std::runtime_error("cannot open " + displayName);
    int eventBase = 0, errorBase = 0;
    if (!XDamageQueryExtension(display, &eventBase, &errorBase)) {
        XCloseDisplay(display);
        throw std::runtime_error("the X server has no DAMAGE extension");
    }
    const Damage damage = XDamageCreate(display, window, XDamageReportRawRectangles);
    XSync(display, False);
    // What was reported before the interval began (the window's whole area at
    // the object's creation) is not counted.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
    double area = 0;
    const auto end = std::chrono::steady_clock::now() + interval;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != eventBase + XDamageNotify) continue;
            const auto* notify = reinterpret_cast<const XDamageNotifyEvent*>(&event);
            area += static_cast<double>(notify->area.width) * notify->area.height;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
        poll(&fd, 1, static_cast<int>(left.count()) + 1);
    }
    XDamageDestroy(display, damage);
    XCloseDisplay(display);
    return area / (static_cast<double>(width) * height);
}

} // namespace e2e
