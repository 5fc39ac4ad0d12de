// SPDX-License-Identifier: MIT
// Loads libEGL.so.1 with dlopen and fills the EGL table by name, as the GL
// binding fills its own; every missing name is reported before failing.
#include "platform/egl.h"

#include <dlfcn.h>

namespace platform {

thread_local EGLTable egl;

namespace {
thread_local void* eglLibrary = nullptr;

template <typename Fn> void Resolve(Fn*& entry, const char* name, std::string* missing) {
    entry = reinterpret_cast<Fn*>(dlsym(eglLibrary, name));
    if (entry) return;
    if (!missing->empty()) *missing += ", ";
    *missing += name;
}
} // namespace

bool LoadEGL(std::string* error) {
    FreeEGL();
    eglLibrary = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!eglLibrary) {
        const char* text = dlerror();
        *error = std::string("cannot load libEGL.so.1: ") + (text ? text : "not found");
        return false;
    }
    std::string missing;
#define EGL_ENTRY(ret, name, params) Resolve(egl.name, #name, &missing);
#include "platform/egl_entries.h"
    if (!missing.empty()) {
        FreeEGL();
        *error = "libEGL.so.1 lacks " + missing;
        return false;
    }
    return true;
}

void FreeEGL() {
    egl = EGLTable{};
    if (eglLibrary) dlclose(eglLibrary);
    eglLibrary = nullptr;
}

} // namespace platform
