// SPDX-License-Identifier: MIT
// The window-system side of OpenGL, as the binding and the contexts ask for
// it, answered by the kind of this thread.
#include "platform/gl_surface.h"

#include <cstdio>

#include "platform/window_kind.h"

namespace platform {

std::string PixelFormatInfo::Describe() const {
    char text[160];
    std::snprintf(text, sizeof text, "RGBA %d/%d/%d/%d, depth %d, stencil %d, accum %d, %s",
                  redBits, greenBits, blueBits, alphaBits, depthBits, stencilBits, accumBits,
                  doubleBuffer ? "double-buffered" : "single-buffered");
    return text;
}

bool RequestPixelFormat(const PixelFormatRequest& format, std::string* error) {
    return Kind().LoadGL(format, error);
}

PixelFormatInfo CurrentPixelFormat() {
    return Kind().CurrentPixelFormat();
}

int PixelFormatId(DeviceContext dc) {
    return dc ? dc->formatId : 0;
}

GLContextHandle CreateContext(DeviceContext dc, std::string* error) {
    return Kind().CreateContext(dc, error);
}

bool MakeCurrent(DeviceContext dc, GLContextHandle rc, std::string* error) {
    return Kind().MakeCurrent(dc, rc, error);
}

void DeleteContext(GLContextHandle rc) {
    Kind().DeleteContext(rc);
}

void* GetGLProcAddress(const char* name) {
    return Kind().ProcAddress(name);
}

void SwapWindowBuffers(DeviceContext dc) {
    Kind().SwapBuffers(dc);
}

} // namespace platform
