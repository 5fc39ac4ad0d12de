// SPDX-License-Identifier: MIT
// The frame counter: DAMAGE objects reporting raw rectangles, read on a
// connection of their own until the interval ends.
#include "tests/e2e/frame_counter.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <stdexcept>

namespace e2e {

struct DamageCounter::Connection {
    Display* display = nullptr;
    int eventBase = 0;
    std::vector<Damage> damages;
};

DamageCounter::DamageCounter(const std::string& displayName, const std::vector<WindowId>& windows)
    : connection_(new Connection), windows_(windows), areas_(windows.size(), 0) {
    Connection& c = *connection_;
    c.display = XOpenDisplay(displayName.c_str());
    if (c.display == nullptr) throw std::runtime_error("cannot open " + displayName);
    int errorBase = 0;
    if (!XDamageQueryExtension(c.display, &c.eventBase, &errorBase)) {
        XCloseDisplay(c.display);
        throw std::runtime_error("the X server has no DAMAGE extension");
    }
    for (WindowId window : windows_)
        c.damages.push_back(XDamageCreate(c.display, window, XDamageReportRawRectangles));
    XSync(c.display, False);
    while (XPending(c.display) > 0) {
        XEvent event;
        XNextEvent(c.display, &event);
    }
}

DamageCounter::~DamageCounter() {
    for (Damage damage : connection_->damages)
        XDamageDestroy(connection_->display, damage);
    XCloseDisplay(connection_->display);
}

void DamageCounter::CountUntil(std::chrono::steady_clock::time_point end) {
    Display* display = connection_->display;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != connection_->eventBase + XDamageNotify) continue;
            const auto* notify = reinterpret_cast<const XDamageNotifyEvent*>(&event);
            for (size_t i = 0; i < windows_.size(); ++i)
                if (notify->drawable == windows_[i])
                    areas_[i] += static_cast<double>(notify->area.width) * notify->area.height;
            ++reports_;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
        poll(&fd, 1, static_cast<int>(left.count()) + 1);
    }
}

double CountPresentedFrames(const std::string& displayName, WindowId window, int width, int height,
                            std::chrono::milliseconds interval) {
    DamageCounter counter(displayName, {window});
    counter.CountUntil(std::chrono::steady_clock::now() + interval);
    return counter.Areas()[0] / (static_cast<double>(width) * height);
}

} // namespace e2e
