// SPDX-License-Identifier: MIT
// A screensaver host of the tests' own: windows made on the tests' X connection
// the way xscreensaver and xsecurelock make them (children of the root with the
// screen's default visual, which Mesa's GLX accepts, mapped, black until drawn,
// ButtonPress held by the host), handed to the program in XSCREENSAVER_WINDOW.
#pragma once
#include <string>

#include "tests/e2e/x_client.h"

namespace e2e {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class StandInHost {
  public:
    explicit StandInHost(XClient& x) : x_(x) {}
    StandInHost(const StandInHost&) = delete;
    StandInHost& operator=(const StandInHost&) = delete;

    // A mapped child of the root at `area`. Throws std::runtime_error if the
    // screen's default visual is not a TrueColor one GL can draw to.
    WindowId Create(const Rect& area);
    // A mapped input-only child of the root at `area`, which nothing can draw into.
    WindowId CreateInputOnly(const Rect& area);
    void Resize(WindowId window, int width, int height);
    void Destroy(WindowId window);

    // The window's area on the screen now; empty if it no longer exists.
    Rect AreaOf(WindowId window);
    // The key, button and pointer events that clients other than the host
    // select on the window (as an X event mask; 0 when none). ButtonPress is
    // the host's: another client asking for it gets BadAccess instead.
    long InputSelectedByOthers(WindowId window);
    // Whether the window carries the property (WM_NAME, WM_NORMAL_HINTS, …).
    bool HasProperty(WindowId window, const char* name);

  private:
    XClient& x_;
};

// The window id as the hosts write it: xscreensaver in hex, xsecurelock in decimal.
std::string HexWindowId(WindowId window);
std::string DecimalWindowId(WindowId window);

} // namespace e2e
