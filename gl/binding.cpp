// SPDX-License-Identifier: MIT
// Loads libGL.so.1 and libGLU.so.1 with dlopen and fills the table by name.
#include "gl/binding.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "platform/gl_surface.h"

thread_local GLTable gl;

namespace {

thread_local void* glLibrary = nullptr;
thread_local void* gluLibrary = nullptr;
thread_local std::string missing;

template <typename Fn> void Resolve(void* library, Fn*& entry, const char* name) {
    entry = reinterpret_cast<Fn*>(dlsym(library, name));
    if (!entry) {
        if (!missing.empty()) missing += ", ";
        missing += name;
    }
}

void CloseLibraries() {
    if (gluLibrary) dlclose(gluLibrary);
    if (glLibrary) dlclose(glLibrary);
    gluLibrary = nullptr;
    glLibrary = nullptr;
}

} // namespace

bool LoadGLLibraries() {
    // Once for the process, whichever output's thread comes first.
    static const bool exitHookInstalled = std::atexit(FreeGLLibraries) == 0;
    (void)exitHookInstalled;
    FreeGLLibraries();
    missing.clear();
    glLibrary = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
    gluLibrary = glLibrary ? dlopen("libGLU.so.1", RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!glLibrary || !gluLibrary) {
        const char* error = dlerror();
        missing = error ? error : "libGL.so.1 or libGLU.so.1";
        CloseLibraries();
        return false;
    }
#define GL_CORE(ret, name, params) Resolve(glLibrary, gl.name, #name);
#define GLU_ENTRY(ret, name, params) Resolve(gluLibrary, gl.name, #name);
#include "gl/gl_entries.h"
    if (!missing.empty()) {
        FreeGLLibraries();
        return false;
    }
    // Windows made from now on get the program's pixel format.
    platform::PixelFormatRequest format;
    std::string error;
    if (!platform::RequestPixelFormat(format, &error)) {
        FreeGLLibraries();
        missing = error; // the kind names what it lacks
        return false;
    }
    return true;
}

void FreeGLLibraries() {
    gl = GLTable{};
    CloseLibraries();
}

const char* GLMissingEntryPoints() {
    return missing.c_str();
}
