// Rendering contexts and the extension state read from the current one.
#include "gl/context.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "gl/binding.h"

bool GL_ARB_multitexture = false;
platform::GLContextHandle GLCurrentContext = nullptr;

namespace {
int lastFormatId = -1; // pixel format of the drawable last activated
}

bool GLContextIsCurrent() {
    return GLCurrentContext != nullptr;
}

platform::GLContextHandle CreateGLContext(platform::DeviceContext dc) {
    if (!gl.glGetString)
        throw std::runtime_error(
            "Cannot create an OpenGL context: the GL libraries are not loaded");
    std::string error;
    platform::GLContextHandle rc = platform::CreateContext(dc, &error);
    if (!rc) throw std::runtime_error("Cannot create an OpenGL context: " + error);
    lastFormatId = -1; // a new context always re-reads its extensions
    return rc;
}

void ActivateGLContext(platform::DeviceContext dc, platform::GLContextHandle rc) {
    std::string error;
    if (!platform::MakeCurrent(dc, rc, &error))
        throw std::runtime_error("Cannot make the OpenGL context current: " + error);
    GLCurrentContext = rc;
    int formatId = platform::PixelFormatId(dc);
    if (formatId == lastFormatId) return;
    lastFormatId = formatId;
    const GLubyte* extensions = gl.glGetString ? gl.glGetString(GL_EXTENSIONS) : nullptr;
    GL_ARB_multitexture = extensions && std::strstr(reinterpret_cast<const char*>(extensions),
                                                    "GL_ARB_multitexture") != nullptr;
// params is a parenthesised list already.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define GL_EXT(ret, name, params)                                                                  \
    gl.name = reinterpret_cast<ret(*) params>(platform::GetGLProcAddress(#name));
#include "gl/gl_entries.h"
    // NOLINTEND(bugprone-macro-parentheses)
}

void DeleteGLContext(platform::GLContextHandle rc) {
    if (!rc) return;
    platform::DeleteContext(rc);
    if (rc == GLCurrentContext) GLCurrentContext = nullptr;
}
