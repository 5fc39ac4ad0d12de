// SPDX-License-Identifier: MIT
// The window-system side of OpenGL: pixel formats, contexts, the proc-address
// call and the buffer swap, through the kind of the thread (window_kind.h). The
// drawable of a window is its DeviceContext.
#pragma once
#include <string>

namespace platform {

struct WindowRec;
using DeviceContext = WindowRec*;
using GLContextHandle = void*;

// What a window's drawable is asked for. Must be set before the window exists:
// on X11 the visual is fixed when the window is created.
struct PixelFormatRequest {
    int colorBits = 32;
    int depthBits = 32;
    int stencilBits = 0;
    int accumBits = 0;
    int auxBuffers = 0;
    bool doubleBuffer = true;
};

// What the window system actually gave.
struct PixelFormatInfo {
    int redBits = 0, greenBits = 0, blueBits = 0, alphaBits = 0;
    int depthBits = 0, stencilBits = 0, accumBits = 0;
    bool doubleBuffer = false;
    std::string Describe() const;
};

// Records the format for windows created from now on and loads the kind's GL
// support (SDL's, or EGL). Returns false with a message in *error when it cannot.
bool RequestPixelFormat(const PixelFormatRequest& format, std::string* error);

// The format of the drawable, read from the current context.
PixelFormatInfo CurrentPixelFormat();

// A number that changes whenever the window's format changes (0: no window yet).
int PixelFormatId(DeviceContext dc);

// Creates a context on the window; nullptr with *error set on failure.
GLContextHandle CreateContext(DeviceContext dc, std::string* error);
bool MakeCurrent(DeviceContext dc, GLContextHandle rc, std::string* error);
void DeleteContext(GLContextHandle rc);
void* GetGLProcAddress(const char* name);
void SwapWindowBuffers(DeviceContext dc);

} // namespace platform
