// SPDX-License-Identifier: MIT
// The tests' own connection to the X server: the list of top-level windows
// with their names, map state and geometry, a record of every window mapped
// since the connection was opened, real input through XTest, close requests,
// screen capture and the pointer position.
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/image.h"

// Xlib stays out of this header: its macros (Bool, None, Status) clash with
// GoogleTest's names.
struct _XDisplay;

namespace e2e {

using WindowId = unsigned long; // an X window (XID)

struct WindowInfo {
    WindowId id = 0;
    std::string wmName;    // WM_NAME
    std::string netWmName; // _NET_WM_NAME
    bool viewable = false; // mapped, and so are all its ancestors
    bool overrideRedirect = false;
    int x = 0; // screen position of the client area's top-left pixel
    int y = 0;
    int width = 0; // client size
    int height = 0;
    int borderWidth = 0;
};

struct Point {
    int x = 0;
    int y = 0;
};

class XClient {
  public:
    // Opens the display; throws std::runtime_error if it cannot.
    explicit XClient(const std::string& displayName);
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;
    ~XClient();

    _XDisplay* Raw() const { return display_; }
    WindowId Root() const { return root_; }
    int ScreenWidth() const;
    int ScreenHeight() const;

    // Children of the root window, bottom to top.
    std::vector<WindowInfo> TopLevelWindows();
    // One window; nothing if it no longer exists.
    std::optional<WindowInfo> Inspect(WindowId window);
    // Every child of the root that received a MapNotify since this connection
    // was opened, in order, even if it was unmapped or destroyed again.
    std::vector<WindowId> WindowsMappedSoFar();

    // Names of the atoms in the window's WM_PROTOCOLS.
    std::vector<std::string> Protocols(WindowId window);
    // True when _MOTIF_WM_HINTS asks the window manager for no decorations.
    bool AsksForNoDecorations(WindowId window);
    // _NET_WM_PID, if set.
    std::optional<pid_t> WindowPid(WindowId window);

    // Real input through XTest.
    void TapKey(unsigned long keysym);
    void ClickButton(unsigned button);
    void MovePointer(int x, int y);
    // A move by dx, dy as a mouse makes it (relative motion, which raw XInput 2
    // events report; xscreensaver ignores absolute XTest moves).
    void MovePointerBy(int dx, int dy);
    // The pointer's position on the screen (XQueryPointer on the root).
    Point Pointer();

    // A WM_PROTOCOLS / WM_DELETE_WINDOW client message, as a window manager
    // sends it when the user closes a window.
    void RequestClose(WindowId window);

    // Root-window pixels; the rectangle is clipped to the screen.
    RgbImage Capture(int x, int y, int width, int height);
    RgbImage CaptureScreen() { return Capture(0, 0, ScreenWidth(), ScreenHeight()); }
    // A band of `rows` full-width rows about the middle of the screen.
    RgbImage CaptureMiddleBand(int rows = 8) {
        return Capture(0, ScreenHeight() / 2 - rows / 2, ScreenWidth(), rows);
    }

    void Sync();

  private:
    void DrainEvents();
    std::string TextProperty(WindowId window, const char* name);
    unsigned long Intern(const char* name); // an Atom

    _XDisplay* display_ = nullptr;
    WindowId root_ = 0;
    std::vector<WindowId> mapped_;
};

} // namespace e2e
