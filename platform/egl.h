// SPDX-License-Identifier: MIT
// EGL for the Wayland path: one table of entry points filled by name from
// libEGL.so.1 loaded at run time (never linked), and the few types and
// constants vesk uses, declared here rather than taken from <EGL/egl.h>.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

using EGLDisplay = void*;
using EGLConfig = void*;
using EGLContext = void*;
using EGLSurface = void*;
using EGLint = int32_t;
using EGLenum = unsigned int;
using EGLBoolean = unsigned int;

constexpr EGLint EGL_SUCCESS = 0x3000;
constexpr EGLint EGL_ALPHA_SIZE = 0x3021;
constexpr EGLint EGL_BLUE_SIZE = 0x3022;
constexpr EGLint EGL_GREEN_SIZE = 0x3023;
constexpr EGLint EGL_RED_SIZE = 0x3024;
constexpr EGLint EGL_DEPTH_SIZE = 0x3025;
constexpr EGLint EGL_STENCIL_SIZE = 0x3026;
constexpr EGLint EGL_NONE = 0x3038;
constexpr EGLint EGL_RENDERABLE_TYPE = 0x3040;
constexpr EGLint EGL_SURFACE_TYPE = 0x3033;
constexpr EGLint EGL_WINDOW_BIT = 0x0004;
constexpr EGLint EGL_OPENGL_BIT = 0x0008;
constexpr EGLenum EGL_OPENGL_API = 0x30A2;
constexpr EGLenum EGL_PLATFORM_WAYLAND_KHR = 0x31D8;

// The entry list's return types and parameter lists cannot be parenthesised.
// NOLINTBEGIN(bugprone-macro-parentheses)
struct EGLTable {
#define EGL_ENTRY(ret, name, params) ret(*name) params = nullptr;
#include "platform/egl_entries.h"
};
// NOLINTEND(bugprone-macro-parentheses)

// One per thread: each output thread loads its own.
extern thread_local EGLTable egl;

// Loads libEGL.so.1 and resolves every entry point. False with one line in
// *error naming the library or every name that is missing; nothing stays loaded then.
bool LoadEGL(std::string* error);

// Forgets every entry point and unloads the library.
void FreeEGL();

} // namespace platform
