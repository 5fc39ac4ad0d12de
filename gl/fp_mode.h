// SPDX-License-Identifier: MIT
// The floating-point mode every computation of the program runs in: all
// exceptions masked, x87 at extended precision (64-bit significand), round to
// nearest with ties to even, on the x87 unit and on SSE alike.
#pragma once

void SetFloatingPointMode();

// True when the mode was set at process start, before main.
bool FloatingPointModeWasSetAtStart();
