// SPDX-License-Identifier: MIT
// Frames a program presents in a window, counted from the X server's side:
// every frame Mesa's software renderer presents is one image put into the
// window, which a DAMAGE object on the window reports as rectangles; the area
// damaged over an interval, divided by the window's area, is the number of
// frames presented in it.
#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/x_client.h"

namespace e2e {

// DAMAGE objects on some windows, read on a connection of their own: what was
// reported before the counting begins (each window's whole area at the
// object's creation) is not counted.
class DamageCounter {
  public:
    // Throws std::runtime_error if the display cannot be opened or has no
    // DAMAGE extension.
    DamageCounter(const std::string& displayName, const std::vector<WindowId>& windows);
    DamageCounter(const DamageCounter&) = delete;
    DamageCounter& operator=(const DamageCounter&) = delete;
    ~DamageCounter();

    // Reads reports until `end`, adding each rectangle's area to its window's.
    void CountUntil(std::chrono::steady_clock::time_point end);
    // The area damaged in each window (in the order given), in pixels.
    const std::vector<double>& Areas() const { return areas_; }
    // The rectangles reported, over all windows.
    long Reports() const { return reports_; }

  private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
    std::vector<WindowId> windows_;
    std::vector<double> areas_;
    long reports_ = 0;
};

// Counts on a connection of its own for `interval` and returns the frames
// presented in `window` (width × height) meanwhile. Throws std::runtime_error
// if the display cannot be opened or has no DAMAGE extension.
double CountPresentedFrames(const std::string& displayName, WindowId window, int width, int height,
                            std::chrono::milliseconds interval);

} // namespace e2e
