// SPDX-License-Identifier: MIT
// What the toolkit and the GL surface share about a window; private to platform/.
#pragma once
#include <SDL.h>
#include <string>

namespace platform {

struct LayerWindow;

struct WindowRec {
    SDL_Window* sdl = nullptr;
    int formatId = 0;             // 0: no GL pixel format
    bool pointerLeft = false;     // a pointer leave not yet seen by the cursor query
    LayerWindow* layer = nullptr; // the Wayland path's surface, in SDL's window's place
};

// Creates the SDL window for a form: with the requested GL pixel format when one
// was requested (the closest one the display offers), otherwise a plain window.
// Returns nullptr with *error set on failure.
SDL_Window* CreateFormWindow(const char* title, int x, int y, int w, int h, Uint32 flags,
                             int* formatId, std::string* error);

// Wraps an X window that is not the program's own (a screensaver host's) for
// GL drawing; the context will take the window's own visual.
SDL_Window* AdoptFormWindow(unsigned long xid, int* formatId, std::string* error);

// Before a window sized while hidden is first shown: makes the current context
// pick up the drawable's size now, so the first frame is drawn at that size.
void RefreshDrawable(WindowRec* window);

// The window of the application's main form, or nullptr.
WindowRec* MainWindow();

} // namespace platform
