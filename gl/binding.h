// SPDX-License-Identifier: MIT
// The OpenGL binding: one table of entry points, filled by name from libGL.so.1
// and libGLU.so.1 loaded at run time. Tests put recorder functions in its place.
#pragma once
#include "gl/gl_api.h"

// The entry list's return types and parameter lists cannot be parenthesised.
// NOLINTBEGIN(bugprone-macro-parentheses)
struct GLTable {
#define GL_CORE(ret, name, params) ret(*name) params = nullptr;
#define GLU_ENTRY(ret, name, params) ret(*name) params = nullptr;
#define GL_EXT(ret, name, params) ret(*name) params = nullptr;
#include "gl/gl_entries.h"
};
// NOLINTEND(bugprone-macro-parentheses)

extern thread_local GLTable gl;

// Loads both libraries and resolves every core and GLU entry point. True only
// when both libraries loaded and every name resolved; otherwise nothing stays loaded.
bool LoadGLLibraries();

// Unloads both libraries and forgets every entry point. Harmless when nothing is
// loaded; also runs at process exit.
void FreeGLLibraries();

// The names that LoadGLLibraries could not resolve on its last call, comma-separated.
const char* GLMissingEntryPoints();
