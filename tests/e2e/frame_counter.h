// SPDX-License-Identifier: MIT
// Frames a program presents in a window, counted from the X server's side:
// every frame Mesa's software renderer presents is one image put into the
// window, which a DAMAGE object on the window reports as rectangles; the area
// damaged over an interval, divided by the window's area, is the number of
// frames presented in it.
#pragma once
#include <chrono>
#include <string>

#include "tests/e2e/x_client.h"

namespace e2e {

// Counts on a connection of its own for `interval` and returns the frames
// presented in `window` (width × height) meanwhile. Throws std::runtime_error
// if the display cannot be opened or has no DAMAGE extension.
double CountPresentedFrames(const std::string& displayName, WindowId window, int width, int height,
                            std::chrono::milliseconds interval);

} // namespace e2e
