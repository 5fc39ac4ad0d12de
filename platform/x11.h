// SPDX-License-Identifier: MIT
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

// Sleeps until the window's X connection has input or timeoutMicros passes; a
// signal ends the wait early. False (without waiting) when the window is not an
// X11 window.
bool X11WaitForInputMicros(SDL_Window* window, long timeoutMicros);

// Hosted mode. Asks the X server for the host window's structure events (size
// changes, destruction) on SDL's connection, and takes over X error handling:
// an error that says the window is gone marks it lost instead of ending the
// process, as Xlib's default handler would.
void X11WatchHostWindow(SDL_Window* window);
// True when the event SDL passed through (an SDL_SysWMmsg) is the destruction
// of the watched host window.
bool X11IsHostDestroyed(const void* sysWmMsg);
// True once the host window has been seen to be gone (destroyed, or an X error
// about it). Checks the window with a round trip when an X error was reported.
bool X11HostWindowLost();

} // namespace platform
