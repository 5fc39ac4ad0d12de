// SPDX-License-Identifier: MIT
// The window a screensaver host hands over: checked before anything is drawn,
// watched for resizes and for its destruction. vesk never maps, moves, resizes,
// raises or names it, and selects no key or button input on it.
#pragma once
#include <string>

namespace platform {

// Checks on a connection of its own that the X window exists on the display in
// DISPLAY; 0 stands for the root window. Sets *resolved to the window's id (the
// root's for 0). On failure returns false with one line in *error.
bool CheckHostWindow(unsigned long window, unsigned long* resolved, std::string* error);

} // namespace platform
