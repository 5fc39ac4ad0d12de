// The few things vesk asks of Xlib directly, behind SDL's window. Kept apart:
// Xlib's headers define names (None, Window, Bool) that clash with ours.
#pragma once
#include <SDL.h>
#include <cstdint>

namespace platform {

// Makes the X server fill the window black wherever nothing has been drawn.
void X11PaintBackgroundBlack(SDL_Window* window);

// The pointer's position on the screen, read from the X server. False when the
// window is not an X11 window.
bool X11PointerPosition(SDL_Window* window, int32_t* x, int32_t* y);

// Sleeps until the window's X connection has input or timeoutMs passes. False
// (without waiting) when the window is not an X11 window.
bool X11WaitForInput(SDL_Window* window, int timeoutMs);

} // namespace platform
