// SPDX-License-Identifier: MIT
// Rendering contexts and the extension state read from the current one.
#include "gl/context.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "gl/binding.h"

thread_local bool GL_ARB_multitexture = false;
thread_local bool GL_TextureEdgeClamp = false;
thread_local bool GL_TextureEnvCombine = false;
thread_local platform::GLContextHandle GLCurrentContext = nullptr;

namespace {
thread_local int lastFormatId = -1; // pixel format of the drawable last activated

// Whether the space-separated list holds the name as a whole word.
bool HasName(const char* list, const char* name) {
    const size_t length = std::strlen(name);
    for (const char* at = list; (at = std::strstr(at, name)) != nullptr; at += length) {
        const bool starts = at == list || at[-1] == ' ';
        const bool ends = at[length] == ' ' || at[length] == '\0';
        if (starts && ends) return true;
    }
    return false;
}
} // namespace

namespace {
// Whether "major.minor[.release][ vendor text]" (OpenGL ES puts "OpenGL ES "
// first) names at least that version; false for null.
bool VersionAtLeast(const char* version, int wantMajor, int wantMinor) {
    if (!version) return false;
    const char* p = version;
    while (*p && (*p < '0' || *p > '9'))
        ++p;
    int major = 0, minor = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        major = std::min(major * 10 + (*p - '0'), 1000); // no overflow on a long run of digits
    if (*p == '.')
        while (*++p >= '0' && *p <= '9')
            minor = std::min(minor * 10 + (*p - '0'), 1000);
    return major > wantMajor || (major == wantMajor && minor >= wantMinor);
}
} // namespace

bool EdgeClampSupported(const char* version, const char* extensions) {
    if (VersionAtLeast(version, 1, 2)) return true;
    return extensions && (HasName(extensions, "GL_SGIS_texture_edge_clamp") ||
                          HasName(extensions, "GL_EXT_texture_edge_clamp"));
}

bool EnvCombineSupported(const char* version, const char* extensions) {
    if (VersionAtLeast(version, 1, 3)) return true;
    return extensions && (HasName(extensions, "GL_ARB_texture_env_combine") ||
                          HasName(extensions, "GL_EXT_texture_env_combine"));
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
    const GLubyte* version = gl.glGetString ? gl.glGetString(GL_VERSION) : nullptr;
    GL_TextureEdgeClamp = EdgeClampSupported(reinterpret_cast<const char*>(version),
                                             reinterpret_cast<const char*>(extensions));
    GL_TextureEnvCombine = EnvCombineSupported(reinterpret_cast<const char*>(version),
                                               reinterpret_cast<const char*>(extensions));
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
