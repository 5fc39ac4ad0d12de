// SPDX-License-Identifier: MIT
// Pixel formats, contexts and buffer swaps through SDL's GL support. SDL loads
// the GL library itself (libGL.so.1) for GLX; the program's own binding loads it
// again to resolve the entry points it calls.
#include "platform/gl_surface.h"

#include <cstdio>

#include "platform/egl.h"
#include "platform/wayland.h"
#include "platform/window_internal.h"

namespace platform {

namespace {

PixelFormatRequest requested;
bool formatRequested = false;
int nextFormatId = 1;

void SetAttributes(int bufferBits, int depthBits) {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_BUFFER_SIZE, bufferBits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, requested.stencilBits);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, requested.accumBits);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, requested.accumBits);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, requested.accumBits);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, requested.accumBits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, requested.doubleBuffer ? 1 : 0);
}

} // namespace

std::string PixelFormatInfo::Describe() const {
    char text[160];
    std::snprintf(text, sizeof text, "RGBA %d/%d/%d/%d, depth %d, stencil %d, accum %d, %s",
                  redBits, greenBits, blueBits, alphaBits, depthBits, stencilBits, accumBits,
                  doubleBuffer ? "double-buffered" : "single-buffered");
    return text;
}

bool RequestPixelFormat(const PixelFormatRequest& format, std::string* error) {
    requested = format;
    if (LayerPath()) {
        // A layer surface draws through EGL; the GL calls still go through the
        // binding's libGL.so.1, which dispatches to the current EGL context.
        if (!LayerLoadEGL(error)) return false;
        formatRequested = true;
        return true;
    }
    if (SDL_GL_LoadLibrary(nullptr) != 0) {
        *error = SDL_GetError();
        return false;
    }
    formatRequested = true;
    return true;
}

SDL_Window* CreateFormWindow(const char* title, int x, int y, int w, int h, Uint32 flags,
                             int* formatId, std::string* error) {
    *formatId = 0;
    if (!formatRequested) {
        SDL_Window* window = SDL_CreateWindow(title, x, y, w, h, flags);
        if (!window) *error = SDL_GetError();
        return window;
    }
    // The exact format first; where the display offers no exact match, the
    // nearest: fewer depth bits before fewer colour bits.
    const int depths[] = {requested.depthBits, 24, 16, 0};
    const int buffers[] = {requested.colorBits, 0};
    for (int buffer : buffers) {
        for (int depth : depths) {
            if (depth > requested.depthBits) continue;
            SetAttributes(buffer, depth);
            SDL_Window* window = SDL_CreateWindow(title, x, y, w, h, flags | SDL_WINDOW_OPENGL);
            if (window) {
                *formatId = nextFormatId++;
                return window;
            }
            *error = SDL_GetError();
        }
    }
    return nullptr;
}

SDL_Window* AdoptFormWindow(unsigned long xid, int* formatId, std::string* error) {
    *formatId = 0;
    // GL on it only when the GL library is there: without, the window is
    // still watched for its end.
    SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, formatRequested ? "1" : "0");
    // SDL takes the X window id in a pointer's place.
    SDL_Window* window = SDL_CreateWindowFrom(
        reinterpret_cast<const void*>(xid)); // NOLINT(performance-no-int-to-ptr)
    if (!window) {
        *error = SDL_GetError();
        return nullptr;
    }
    *formatId = nextFormatId++;
    return window;
}

PixelFormatInfo CurrentPixelFormat() {
    PixelFormatInfo info;
    if (LayerPath()) return info; // nothing reads it on the Wayland path
    int doubleBuffer = 0;
    SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &info.redBits);
    SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &info.greenBits);
    SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &info.blueBits);
    SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &info.alphaBits);
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &info.depthBits);
    SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &info.stencilBits);
    SDL_GL_GetAttribute(SDL_GL_ACCUM_RED_SIZE, &info.accumBits);
    SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &doubleBuffer);
    info.doubleBuffer = doubleBuffer != 0;
    return info;
}

int PixelFormatId(DeviceContext dc) {
    return dc ? dc->formatId : 0;
}

GLContextHandle CreateContext(DeviceContext dc, std::string* error) {
    if (LayerPath()) return LayerCreateContext(dc ? dc->layer : nullptr, error);
    if (!dc || !dc->sdl || dc->formatId == 0) {
        *error = "the window has no OpenGL pixel format";
        return nullptr;
    }
    SDL_GLContext context = SDL_GL_CreateContext(dc->sdl);
    if (!context) *error = SDL_GetError();
    return context;
}

bool MakeCurrent(DeviceContext dc, GLContextHandle rc, std::string* error) {
    if (LayerPath()) return LayerMakeCurrent(dc ? dc->layer : nullptr, rc, error);
    if (SDL_GL_MakeCurrent(dc ? dc->sdl : nullptr, rc) != 0) {
        *error = SDL_GetError();
        return false;
    }
    return true;
}

void DeleteContext(GLContextHandle rc) {
    if (LayerPath()) {
        LayerDeleteContext(rc);
        return;
    }
    if (rc) SDL_GL_DeleteContext(rc);
}

void RefreshDrawable(WindowRec* window) {
    if (!window || !window->sdl || SDL_GL_GetCurrentWindow() != window->sdl) return;
    // Mesa's software rasteriser reads a window's size again only after a buffer
    // swap. While the window is hidden a swap shows nothing, so one is done here;
    // a shown window is swapped by every frame anyway.
    if (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_HIDDEN) SDL_GL_SwapWindow(window->sdl);
}

void* GetGLProcAddress(const char* name) {
    if (LayerPath()) return LayerProcAddress(name);
    return SDL_GL_GetProcAddress(name);
}

void SwapWindowBuffers(DeviceContext dc) {
    if (dc && dc->layer) {
        LayerSwapBuffers(dc->layer);
        return;
    }
    if (dc && dc->sdl) SDL_GL_SwapWindow(dc->sdl);
}

} // namespace platform
